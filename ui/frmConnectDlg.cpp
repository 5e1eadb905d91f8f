/*
 * Asks for a host and a port and hands both to the main window's connection. Show, hide and change
 * events go to FOpening, whose callback runs FormShow to rebuild the list and empty the host box.
 * A click on a list line splits it back into the two boxes, and the context menu removes the
 * selected entry from the main window's list. Because that list lives in VelkVNCWnd, row numbers
 * must match its entry numbers, and the code allows for the window or the list being absent. OK
 * stores the server before it accepts, since the connection is opened after that.
 */
#include "ui/frmConnectDlg.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "platform/WholeNumber.h"
#include "settings/RecentHosts.h"
#include "ui/DialogLayout.h"
#include "ui/frmVelkVNCWnd.h"

TConnectDlg* ConnectDlg = nullptr;

namespace {

constexpr int kClientWidth = 273;
constexpr int kClientHeight = 251;
constexpr int kDefaultPort = 5900;
// A port taken from a recent-hosts line is cut to this many characters.
constexpr int kMaxPortChars = 10;

bool IsAsciiLetter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace

TConnectDlg::TConnectDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ConnectDlg"));
    setWindowTitle(tr("Connect"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);

    lblMsg = new QLabel(tr("Which computer do you want to connect to?"), this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setGeometry(0, 0, kClientWidth, 21);
    lblMsg->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    StyleDialogMessage(*lblMsg);

    lblHost = new QLabel(tr("Host:"), this);
    lblHost->setObjectName(QStringLiteral("lblHost"));
    lblHost->setGeometry(12, 32, 45, 19);
    lblHost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    txtServer = new QLineEdit(this);
    txtServer->setObjectName(QStringLiteral("txtServer"));
    txtServer->setGeometry(60, 32, 201, 22);
    lblHost->setBuddy(txtServer);

    lblPort = new QLabel(tr("Port:"), this);
    lblPort->setObjectName(QStringLiteral("lblPort"));
    lblPort->setGeometry(12, 60, 45, 19);
    lblPort->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    txtPort = new QLineEdit(QString::number(kDefaultPort), this);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    txtPort->setGeometry(60, 60, 57, 22);
    // The filter swallows typed letters before the line edit sees them. Pasted text does not come
    // as typed letters and gets through, which is why cmdOKClick converts with a fallback port.
    txtPort->installEventFilter(this);
    lblPort->setBuddy(txtPort);

    lblRecentHosts = new QLabel(tr("Recent Hosts:"), this);
    lblRecentHosts->setObjectName(QStringLiteral("lblRecentHosts"));
    lblRecentHosts->setGeometry(8, 92, 120, 17);

    lstRecentHosts = new QListWidget(this);
    lstRecentHosts->setObjectName(QStringLiteral("lstRecentHosts"));
    lstRecentHosts->setGeometry(8, 108, 257, 105);
    lstRecentHosts->setSelectionMode(QAbstractItemView::SingleSelection);
    lstRecentHosts->setContextMenuPolicy(Qt::CustomContextMenu);
    // The boxes follow clicks, not the arrow keys, because itemClicked is the signal connected.
    connect(lstRecentHosts, &QListWidget::itemClicked, this, [this] { lstRecentHostsClick(); });

    mnuRecentHosts = new QMenu(this);
    mnuRecentHosts->setObjectName(QStringLiteral("mnuRecentHosts"));
    mnuRemoveHost = mnuRecentHosts->addAction(tr("Remove"));
    mnuRemoveHost->setObjectName(QStringLiteral("mnuRemoveHost"));
    connect(mnuRemoveHost, &QAction::triggered, this, [this] { mnuRemoveHostClick(); });
    connect(lstRecentHosts, &QWidget::customContextMenuRequested, this, [this](const QPoint& ptPos) {
        // The position is relative to the list's viewport and merely places the menu; the line to
        // remove is the selected one.
        mnuRecentHosts->popup(lstRecentHosts->viewport()->mapToGlobal(ptPos));
    });

    Layout2 = new QWidget(this);
    Layout2->setObjectName(QStringLiteral("Layout2"));
    Layout2->setGeometry(0, kClientHeight - 30, kClientWidth, 30);

    cmdCancel = new QPushButton(tr("Cancel"), Layout2);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(kClientWidth - 8 - 80, 0, 80, 22);
    // Without this, Cancel would become the default button on taking focus and Enter would press
    // it instead of OK.
    cmdCancel->setAutoDefault(false);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    cmdOK = new QPushButton(tr("OK"), Layout2);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Placed from Cancel's left edge: Cancel starts at 273 - 8 - 80 = 185 and OK at 185 - 8 - 77 =
    // 100, which leaves a gap of 8 between them.
    cmdOK->setGeometry(cmdCancel->x() - 8 - 77, 0, 77, 22);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });

    setTabOrder(txtServer, txtPort);
    setTabOrder(txtPort, lstRecentHosts);
    setTabOrder(lstRecentHosts, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
}

QString TConnectDlg::HostLine(const QString& sHostName, int iPort) {
    return sHostName + u':' + QString::number(iPort);
}

// Clearing comes first, so without a main window or a list the box ends up empty rather than
// stale. Rows are added in entry order, which mnuRemoveHostClick relies on when it passes a row
// number to Remove.
void TConnectDlg::FillRecentHosts() {
    lstRecentHosts->clear();
    if (VelkVNCWnd == nullptr || !VelkVNCWnd->RecentHosts)
        return;
    const TRecentHosts& Hosts = *VelkVNCWnd->RecentHosts;
    for (int32_t i = 0; i < Hosts.Count(); ++i) {
        const THostItem Item = Hosts.Items(i);
        lstRecentHosts->addItem(HostLine(Item.sHostName, Item.iPort));
    }
}

void TConnectDlg::FormShow() {
    {
        // Rebuilding the list must not count as choosing a line.
        const QSignalBlocker Quiet(lstRecentHosts);
        FillRecentHosts();
        lstRecentHosts->setCurrentRow(-1);
    }
    txtServer->clear();
    txtServer->setFocus(Qt::OtherFocusReason);
}

void TConnectDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    FOpening.ChangeEvent(*this, *event);
}

void TConnectDlg::showEvent(QShowEvent* event) {
    CentreOnScreen(*this);
    QDialog::showEvent(event);
    FOpening.Activate();
}

// Every way of closing the dialog (OK, Cancel, Escape, the close box) hides it.
void TConnectDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    FOpening.Close();
}

void TConnectDlg::lstRecentHostsClick() {
    const QListWidgetItem* Item = lstRecentHosts->currentItem();
    // A line can stay current after Ctrl+click has deselected it; it then counts as not chosen.
    if (Item == nullptr || !Item->isSelected())
        return;
    const QString sLine = Item->text();
    const qsizetype iColon = sLine.indexOf(u':');
    if (iColon < 0) {
        // Every line carries a colon; should one not, it is all host.
        txtServer->setText(sLine);
        return;
    }
    // For alpha:5901 the colon is at index 5, so the host is the first 5 characters and the port
    // starts at index 6.
    txtServer->setText(sLine.left(iColon));
    txtPort->setText(sLine.mid(iColon + 1, kMaxPortChars));
}

void TConnectDlg::mnuRemoveHostClick() {
    if (VelkVNCWnd != nullptr && VelkVNCWnd->RecentHosts) {
        const QListWidgetItem* Item = lstRecentHosts->currentItem();
        const int iSelected = (Item != nullptr && Item->isSelected()) ? lstRecentHosts->currentRow() : -1;
        VelkVNCWnd->RecentHosts->Remove(iSelected);
    }
    // Entries behind a removed one move up, so the list is rebuilt from the main window's entries
    // to keep rows and entries in step.
    const QSignalBlocker Quiet(lstRecentHosts);
    FillRecentHosts();
    lstRecentHosts->setCurrentRow(-1);
}

void TConnectDlg::cmdOKClick() {
    // A port outside 0 to 65535 keeps the previous one.
    if (VelkVNCWnd != nullptr)
        VelkVNCWnd->Connection().SetServer(txtServer->text(), StrToIntDef(txtPort->text(), kDefaultPort));
    accept();
}

// A typed "a" is eaten; "5" passes, and so does Backspace, whose text is a control character. Keys
// without text, such as the arrows, pass at the first test.
bool TConnectDlg::txtPortKeyPress(const QKeyEvent& Key) {
    const QString sText = Key.text();
    if (sText.isEmpty())
        return false;
    for (const QChar c : sText)
        if (!IsAsciiLetter(c))
            return false;
    // Ctrl+A, Ctrl+C and the like are editing commands, not typed letters.
    if (Key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    return true;
}

bool TConnectDlg::eventFilter(QObject* watched, QEvent* event) {
    // The cast holds because KeyPress events are QKeyEvent objects; other events and other objects
    // go to QDialog.
    if (watched == txtPort && event->type() == QEvent::KeyPress)
        return txtPortKeyPress(*static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}
