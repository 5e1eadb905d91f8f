// The connect dialog: preparation per opening, the recent-hosts lines,
// choosing and removing a line, the port box filter and the port parsing.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "MainWindowFixture.h"
#include "protocol/VNCProto.h"
#include "settings/RecentHosts.h"
#include "ui/frmConnectDlg.h"

namespace {

using uitest::TFormsTest;

// Drives the connect dialog through its widgets and checks the outcome in the main window's
// recent-hosts list and client object. A test seeds Hosts() before Open(), because the dialog
// copies the entries into its list when it opens. It then chooses a line, types or triggers an
// action, and closes the dialog. Accepting puts host and port into vncCli, while rejecting leaves
// them alone. The client keeps its target between openings within one test, so the order of steps
// and table rows matters.
class ConnectDlgTest : public TFormsTest {
  protected:
    TConnectDlg& Dlg() { return *ConnectDlg; }
    TRecentHosts& Hosts() { return *VelkVNCWnd->RecentHosts; }

    // Opens the dialog without blocking and waits until it is prepared.
    void Open() {
        // show() returns at once, so the test can go on working the open dialog. A failed wait
        // returns from Open() only, not from the calling test.
        Dlg().show();
        ASSERT_TRUE(uitest::WaitExposed(&Dlg()));
    }

    QStringList Lines() {
        QStringList vLines;
        for (int i = 0; i < Dlg().lstRecentHosts->count(); ++i)
            vLines << Dlg().lstRecentHosts->item(i)->text();
        return vLines;
    }

    // Clicks the middle of a row. The events go to the viewport because visualItemRect() gives
    // viewport coordinates. The dialog must be open and iRow must be an existing row.
    void ChooseLine(int iRow) {
        QListWidget& List = *Dlg().lstRecentHosts;
        const QRect rcItem = List.visualItemRect(List.item(iRow));
        uitest::WindowMouse(List.viewport(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton,
                            rcItem.center());
        uitest::WindowMouse(List.viewport(), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton,
                            rcItem.center());
    }
};

TEST_F(ConnectDlgTest, LayoutAndTextsAreThoseOfTheForm) {
    EXPECT_EQ(Dlg().windowTitle(), QStringLiteral("Connect"));
    EXPECT_EQ(Dlg().size(), QSize(273, 251));
    EXPECT_EQ(Dlg().minimumSize(), Dlg().maximumSize()) << "the dialog has a fixed size";
    EXPECT_EQ(Dlg().lblMsg->text(), QStringLiteral("Which computer do you want to connect to?"));
    EXPECT_TRUE(Dlg().lblMsg->font().bold());
    EXPECT_EQ(Dlg().txtServer->geometry(), QRect(60, 32, 201, 22));
    EXPECT_EQ(Dlg().txtPort->geometry(), QRect(60, 60, 57, 22));
    EXPECT_EQ(Dlg().lstRecentHosts->geometry(), QRect(8, 108, 257, 105));
    EXPECT_EQ(Dlg().txtPort->text(), QStringLiteral("5900"));
    EXPECT_EQ(Dlg().mnuRemoveHost->text(), QStringLiteral("Remove"));
    EXPECT_TRUE(Dlg().cmdOK->isDefault());
    // OK lies left of Cancel, both 8 units from the right and bottom edges.
    const QRect rcCancel = Dlg().cmdCancel->geometry().translated(Dlg().Layout2->pos());
    const QRect rcOK = Dlg().cmdOK->geometry().translated(Dlg().Layout2->pos());
    // QRect::right() is left + width - 1, hence the + 1: Cancel has to end at 265 across and 243
    // down.
    EXPECT_EQ(rcCancel.right() + 1, 273 - 8);
    EXPECT_EQ(rcCancel.bottom() + 1, 251 - 8);
    EXPECT_EQ(rcOK.right() + 1, rcCancel.left() - 8);
}

TEST_F(ConnectDlgTest, OpeningListsRecentHostsEmptiesAndFocusesHostBoxKeepsPort) {
    Hosts().Add(QStringLiteral("alpha"), 5900);
    Hosts().Add(QStringLiteral("10.0.0.5"), 5901);
    // Both boxes get text that differs from their starting state, so the checks below can tell the
    // emptied host box from the port box that keeps 5977.
    Dlg().txtServer->setText(QStringLiteral("left over"));
    Dlg().txtPort->setText(QStringLiteral("5977"));

    Open();
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("10.0.0.5:5901"), QStringLiteral("alpha:5900")}));
    EXPECT_TRUE(Dlg().txtServer->text().isEmpty());
    EXPECT_TRUE(Dlg().txtServer->hasFocus());
    EXPECT_EQ(Dlg().txtPort->text(), QStringLiteral("5977"));

    // Preparation runs once per opening: a change made while open stays.
    Dlg().txtServer->setText(QStringLiteral("typed"));
    // The new host enters the recent hosts at once, but the open list still has its two lines.
    // Activating the window again must not count as an opening.
    Hosts().Add(QStringLiteral("late"), 1);
    Dlg().activateWindow();
    uitest::Spin(50);
    EXPECT_EQ(Dlg().txtServer->text(), QStringLiteral("typed"));
    EXPECT_EQ(Lines().size(), 2);

    // ... and again at the next opening.
    Dlg().reject();
    // reject() has hidden the dialog, so this show is a new opening and picks up the host added
    // meanwhile.
    Open();
    EXPECT_TRUE(Dlg().txtServer->text().isEmpty());
    EXPECT_EQ(Lines().first(), QStringLiteral("late:1"));
}

TEST_F(ConnectDlgTest, EmptyRecentHostsGiveAnEmptyList) {
    Open();
    EXPECT_EQ(Dlg().lstRecentHosts->count(), 0);
}

TEST_F(ConnectDlgTest, ChoosingALineFillsHostAndPortAtTheFirstColon) {
    struct TCase {
        QString sHost;
        int iPort;
        QString sExpectHost;
        QString sExpectPort;
    };
    const TCase vCases[] = {
        {QStringLiteral("10.0.0.5"), 5901, QStringLiteral("10.0.0.5"), QStringLiteral("5901")},
        // An IPv6 address is cut at its first colon; the port box takes at
        // most ten characters after it.
        {QStringLiteral("fe80::1"), 5900, QStringLiteral("fe80"), QStringLiteral(":1:5900")},
        {QStringLiteral("2001:db8:0:0:1:0:0:1"), 5902, QStringLiteral("2001"), QStringLiteral("db8:0:0:1:")},
    };
    for (const TCase& c : vCases)
        Hosts().Add(c.sHost, c.iPort);
    Open();
    // The list is most recent first: the last added is line 0.
    for (int i = 0; i < int(std::size(vCases)); ++i) {
        const TCase& c = vCases[std::size(vCases) - 1 - i];
        SCOPED_TRACE(c.sHost.toStdString());
        ChooseLine(i);
        EXPECT_EQ(Dlg().txtServer->text(), c.sExpectHost);
        EXPECT_EQ(Dlg().txtPort->text(), c.sExpectPort);
    }
}

TEST_F(ConnectDlgTest, PortBoxDiscardsTypedLettersOnly) {
    Open();
    Dlg().txtPort->clear();
    Dlg().txtPort->setFocus();
    // Of these characters only a, Z and x are dropped. The space, minus, dot and accented letter
    // stay, so the text can still be something other than a number when OK is clicked.
    uitest::KeyClicks(Dlg().txtPort, QStringLiteral("5a9Z0 x-1.\u00e9"));
    EXPECT_EQ(Dlg().txtPort->text(), QStringLiteral("590 -1.\u00e9"));
}

TEST_F(ConnectDlgTest, OkSetsHostAsTypedAndParsesThePort) {
    struct TCase {
        QString sPortText;
        int iExpectPort;
    };
    // The rows build on each other, since the client keeps its port from one round to the next.
    // $170E and 0x170F are hexadecimal for 5902 and 5903; 70000 and -1 then leave that 5903 in
    // place. Moving a row changes what the following ones must expect.
    const TCase vCases[] = {
        {QStringLiteral("5901"), 5901},
        {QStringLiteral("$170E"), 5902},
        {QStringLiteral("0x170F"), 5903},
        {QStringLiteral("70000"), 5903}, // out of range: the previous port stays
        {QStringLiteral("-1"), 5903},
        {QString(), 5900}, // no number: the default port
        {QStringLiteral("59 01"), 5900},
        {QStringLiteral("0"), 0},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.sPortText.toStdString());
        Open();
        // Opening has emptied the host box, so the typed text is its whole content in every round.
        // The outer spaces and capitals must reach Host() unchanged.
        uitest::KeyClicks(Dlg().txtServer, QStringLiteral(" Some.Host "));
        Dlg().txtPort->setText(c.sPortText);
        Dlg().cmdOK->click();
        EXPECT_EQ(Dlg().result(), int(QDialog::Accepted));
        EXPECT_FALSE(Dlg().isVisible());
        EXPECT_EQ(VelkVNCWnd->vncCli->Host(), QStringLiteral(" Some.Host "));
        EXPECT_EQ(VelkVNCWnd->vncCli->Port(), c.iExpectPort);
    }
}

TEST_F(ConnectDlgTest, EnterConfirmsCancelEscapeAndCloseLeaveTheTargetAlone) {
    // A known target is set directly on the client, so that any of the ways of closing that still
    // applied the typed "after" would show up.
    VelkVNCWnd->vncCli->SetHost(QStringLiteral("before"));
    VelkVNCWnd->vncCli->SetPort(1234);
    const std::function<void()> vCloseWays[] = {
        [this] { Dlg().cmdCancel->click(); },
        [this] { uitest::KeyClick(Dlg().txtServer, Qt::Key_Escape); },
        [this] { Dlg().close(); },
    };
    for (const auto& Close : vCloseWays) {
        Open();
        uitest::KeyClicks(Dlg().txtServer, QStringLiteral("after"));
        Close();
        EXPECT_FALSE(Dlg().isVisible());
        EXPECT_EQ(Dlg().result(), int(QDialog::Rejected));
        EXPECT_EQ(VelkVNCWnd->vncCli->Host(), QStringLiteral("before"));
        EXPECT_EQ(VelkVNCWnd->vncCli->Port(), 1234);
    }

    // The counterpart: the same text confirmed with Return from inside the host box does replace
    // "before".
    Open();
    uitest::KeyClicks(Dlg().txtServer, QStringLiteral("after"));
    uitest::KeyClick(Dlg().txtServer, Qt::Key_Return, {}, QStringLiteral("\r"));
    EXPECT_EQ(Dlg().result(), int(QDialog::Accepted));
    EXPECT_EQ(VelkVNCWnd->vncCli->Host(), QStringLiteral("after"));
}

TEST_F(ConnectDlgTest, RemoveTakesTheSelectedEntryFromListAndRecentHosts) {
    // Added in reverse, because the newest entry comes first: the list reads first, second, third.
    Hosts().Add(QStringLiteral("third"), 3);
    Hosts().Add(QStringLiteral("second"), 2);
    Hosts().Add(QStringLiteral("first"), 1);
    Open();

    // Nothing selected: nothing removed, the same list again.
    Dlg().mnuRemoveHost->trigger();
    EXPECT_EQ(Hosts().Count(), 3);
    EXPECT_EQ(Lines().size(), 3);

    ChooseLine(1);
    // Choosing the line has just filled the boxes with second and 2. Overwriting the host shows
    // that removal neither clears nor refills it.
    Dlg().txtServer->setText(QStringLiteral("kept"));
    Dlg().mnuRemoveHost->trigger();
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("first:1"), QStringLiteral("third:3")}));
    ASSERT_EQ(Hosts().Count(), 2);
    // Items(0) is the most recent entry, so the stored order has to match the lines shown.
    EXPECT_EQ(Hosts().Items(0).sHostName, QStringLiteral("first"));
    EXPECT_EQ(Hosts().Items(1).sHostName, QStringLiteral("third"));
    EXPECT_EQ(Dlg().txtServer->text(), QStringLiteral("kept")) << "the boxes are left as they are";
}

} // namespace
