// Creation, destruction, layout and connection control of the main window,
// and the password prompt.
#include "ui/frmVelkVNCWnd.h"

#include <algorithm>
#include <exception>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "pacing/FrameUpdateThrd.h"
#include "input/KeyTranslation.h"
#include "protocol/VNCProto.h"
#include "settings/RecentHosts.h"
#include "settings/RegSettings.h"
#include "ui/ClientPanel.h"
#include "ui/ReflectionEffect.h"
#include "ui/SystemClipboardSink.h"
#include "ui/frmAboutDlg.h"
#include "ui/frmConnectDlg.h"
#include "ui/frmSettingsDlg.h"
#include "ui/frmVNCPasswordDlg.h"

TVelkVNCWnd* VelkVNCWnd = nullptr;

namespace {

const QString kAppTitle = QStringLiteral("Velk VNC Viewer");
constexpr int kClientWidth = 706;
constexpr int kClientHeight = 474;
constexpr int kToolbarHeight = 65;
constexpr int kRightToolbarWidth = 76;
constexpr int kFullScreenBarWidth = 300;
constexpr int kFullScreenBarHeight = 19;

// Keysyms of the modifiers released on the server, in the order they go out.
constexpr uint16_t kModifierKeysyms[] = {0xFFE1, 0xFFE2, 0xFFE3, 0xFFE4, 0xFFE9, 0xFFEA};

const char* const kToolbarStyle = R"(
QFrame#tbrMain {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #4a5566, stop:0.5 #2f3742, stop:1 #232932);
    border: none;
    border-bottom: 1px solid #12161b;
}
QFrame#tbrMain QToolButton {
    background: transparent;
    border: 1px solid transparent;
    border-radius: 7px;
}
QFrame#tbrMain QToolButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 rgba(255,255,255,40), stop:1 rgba(255,255,255,12));
    border: 1px solid rgba(160,190,225,90);
}
QFrame#tbrMain QToolButton:pressed {
    background: rgba(0,0,0,70);
    border: 1px solid rgba(120,150,190,120);
}
QFrame#tbrMain QLabel { color: #e8eef5; background: transparent; }
QFrame#tbrMain QLabel[role="caption"] { font-size: 11px; }
QFrame#tbrMain QLabel[role="rateTitle"] { color: #9fb3c8; font-size: 10px; }
QFrame#tbrMain QLabel[role="rateValue"] { color: #f2f6fa; font-size: 11px; font-weight: bold; }
QFrame#tbrMain QFrame[role="rateBox"] {
    background: transparent;
    border: 1px solid rgba(150,175,205,130);
    border-radius: 8px;
}
)";

const char* const kScrollBoxStyle = R"(
QScrollArea#sbxClient, QScrollArea#sbxClient > QWidget { background: #15191e; border: none; }
QScrollBar { background: #1b2026; border: none; margin: 0; }
QScrollBar:vertical { width: 12px; }
QScrollBar:horizontal { height: 12px; }
QScrollBar::handle { background: #4a5566; border-radius: 4px; margin: 2px; }
QScrollBar::handle:hover { background: #5d6b80; }
QScrollBar::handle:vertical { min-height: 28px; }
QScrollBar::handle:horizontal { min-width: 28px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: #1b2026; border: none; }
)";

const char* const kFullScreenBarStyle = R"(
QFrame#pnlFullScreenBar { background: transparent; border: none; }
QFrame#pnlFullScreenBar QLabel { color: #e8eef5; background: transparent; font-size: 11px; }
QFrame#pnlFullScreenBar QToolButton { background: transparent; border: none; }
)";

// The icons are SVG pictures in the resources; they are rendered for the
// screen's pixel density so they stay sharp on high-resolution displays.
QPixmap SvgPixmap(const QString& sResource, QSize szLogical, qreal dDevicePixelRatio) {
    QSvgRenderer Renderer(sResource);
    const QSize szDevice = szLogical * dDevicePixelRatio;
    QPixmap pmIcon(szDevice);
    pmIcon.fill(Qt::transparent);
    if (Renderer.isValid()) {
        QPainter Painter(&pmIcon);
        Painter.setRenderHint(QPainter::Antialiasing);
        Renderer.render(&Painter);
    }
    pmIcon.setDevicePixelRatio(dDevicePixelRatio);
    return pmIcon;
}

QLabel* MakeIcon(QWidget* pParent, const char* szName, const QString& sResource, const QRect& rcIcon,
                 qreal dDevicePixelRatio) {
    QLabel* imgIcon = new QLabel(pParent);
    imgIcon->setObjectName(QString::fromLatin1(szName));
    imgIcon->setGeometry(rcIcon);
    imgIcon->setPixmap(SvgPixmap(sResource, rcIcon.size(), dDevicePixelRatio));
    // The picture lies over its button and must let the clicks through.
    imgIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return imgIcon;
}

// A small round dot with a dark rim, visible on light and dark pictures.
QCursor DotCursor() {
    constexpr int kSize = 16;
    QPixmap pmDot(kSize, kSize);
    pmDot.fill(Qt::transparent);
    {
        QPainter Painter(&pmDot);
        Painter.setRenderHint(QPainter::Antialiasing);
        Painter.setPen(QPen(QColor(20, 20, 20), 1.5));
        Painter.setBrush(QColor(250, 250, 250));
        Painter.drawEllipse(QPointF(kSize / 2.0, kSize / 2.0), 3.0, 3.0);
    }
    return QCursor(pmDot, kSize / 2, kSize / 2);
}

}  // namespace

QString PromptForPassword() {
    if (VelkVNCWnd == nullptr || !VelkVNCWnd->vncCli)
        return {};
    TVNCProto& Cli = *VelkVNCWnd->vncCli;
    if (VNCPasswordDlg == nullptr) {
        Cli.Disconnect();
        return {};
    }
    VNCPasswordDlg->lblHostPort->setText(Cli.Host() + u':' + QString::number(Cli.Port()));
    VNCPasswordDlg->txtPassword->clear();
    if (VNCPasswordDlg->exec() != QDialog::Accepted) {
        Cli.Disconnect();
        return {};
    }
    const QString sPassword = VNCPasswordDlg->txtPassword->text();
    // The box is emptied before every opening anyway; emptying it now as well
    // keeps the password out of the hidden dialog between connections.
    VNCPasswordDlg->txtPassword->clear();
    return sPassword;
}

TVelkVNCWnd::TVelkVNCWnd(QWidget* parent) : QMainWindow(parent) {
    Q_INIT_RESOURCE(resources);
    setObjectName(QStringLiteral("VelkVNCWnd"));
    setWindowTitle(QStringLiteral("VelkVNC Viewer"));
    // Every key goes to the server: the window keeps the keyboard itself and
    // none of its controls takes the focus.
    setFocusPolicy(Qt::StrongFocus);

    QWidget* pnlCentral = new QWidget(this);
    pnlCentral->setObjectName(QStringLiteral("pnlCentral"));
    auto* layCentral = new QVBoxLayout(pnlCentral);
    layCentral->setContentsMargins(0, 0, 0, 0);
    layCentral->setSpacing(0);
    setCentralWidget(pnlCentral);

    CreateToolbar(pnlCentral);

    sbxClient = new QScrollArea(pnlCentral);
    sbxClient->setObjectName(QStringLiteral("sbxClient"));
    sbxClient->setFrameShape(QFrame::NoFrame);
    sbxClient->setFocusPolicy(Qt::NoFocus);
    sbxClient->setWidgetResizable(false);
    sbxClient->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sbxClient->viewport()->setMouseTracking(true);
    sbxClient->setStyleSheet(QString::fromLatin1(kScrollBoxStyle));

    pnlClient = new TClientPanel();
    pnlClient->resize(1024, 768);
    pnlClient->OnPaint = [this](QPainter& Canvas, const QRect& ARect) { pnlClientPaint(Canvas, ARect); };
    pnlClient->OnMouseDown = [this](double X, double Y) { RunGuarded([&] { pnlClientMouseDown(X, Y); }); };
    pnlClient->OnMouseMove = [this](double X, double Y) { RunGuarded([&] { pnlClientMouseMove(X, Y); }); };
    pnlClient->OnMouseUp = [this](double X, double Y) { RunGuarded([&] { pnlClientMouseUp(X, Y); }); };
    QPalette palView = pnlClient->palette();
    palView.setColor(QPalette::Base, QColor(0x15, 0x19, 0x1e));
    pnlClient->setPalette(palView);
    sbxClient->setWidget(pnlClient);

    layCentral->addWidget(tbrMain);
    layCentral->addWidget(sbxClient, 1);
    // The toolbar's reflection falls on the top of the view: it must be
    // painted after the view.
    tbrMain->raise();

    for (QWidget* Child : {static_cast<QWidget*>(sbxClient), sbxClient->viewport(), static_cast<QWidget*>(pnlClient)})
        Child->installEventFilter(this);

    CreateFullScreenBar(pnlCentral);
    CreateTimers();

    dlgSavePic = new QFileDialog(this, QStringLiteral("Save Screenshot"));
    dlgSavePic->setObjectName(QStringLiteral("dlgSavePic"));
    dlgSavePic->setAcceptMode(QFileDialog::AcceptSave);
    dlgSavePic->setFileMode(QFileDialog::AnyFile);
    dlgSavePic->setOption(QFileDialog::DontUseNativeDialog);
    dlgSavePic->setDefaultSuffix(QStringLiteral("bmp"));
    dlgSavePic->setNameFilters({QStringLiteral("Windows Bitmap (*.bmp)"), QStringLiteral("JPEG Image (*.jpg)"),
                                QStringLiteral("PNG Image (*.png)"), QStringLiteral("GIF Image (*.gif)"),
                                QStringLiteral("All (*.jpg *.jpeg *.bmp *.png *.gif)")});

    resize(kClientWidth, kClientHeight);

    // FormCreate
    vncCli = std::make_unique<TVNCProto>();
    vncCli->SetAuthPasswordFunc(PromptForPassword);
    FClipboardSink = std::make_unique<TSystemClipboardSink>();
    vncCli->SetClipboardSink(FClipboardSink.get());
    FKeyTranslation = std::make_unique<TKeyTranslation>();
    vncCli->SetKeyStateFunc(FKeyTranslation->KeyStateFunc());

    regSettings = std::make_unique<TVNCRegSettings>();
    regSettings->ReadSettings();

    RecentHosts = std::make_unique<TRecentHosts>();
    RecentHosts->Load();

    QCoreApplication::setApplicationName(kAppTitle);
    setWindowTitle(QCoreApplication::applicationName());

    ApplyCursorSetting();
    SetToolbarReflection(true);
}

TVelkVNCWnd::~TVelkVNCWnd() {
    // No frame thread may reach vncCli or pnlClient once they are gone: end
    // every thread still alive, also those asked to end by an earlier
    // connect whose notification has not arrived yet.
    while (!FLiveThreads.empty()) {
        TFrameUpdateThrd* Thrd = FLiveThreads.back();
        Thrd->TerminateAndWait();  // notifies (FrameUpdTerminate drops it) and deletes it
        if (!FLiveThreads.empty() && FLiveThreads.back() == Thrd)
            FLiveThreads.pop_back();
    }
    FrameUpd = nullptr;

    // FormDestroy
    if (RecentHosts) {
        try {
            RecentHosts->Save();
        } catch (const std::exception& e) {
            // The program is ending; there is nobody left to tell but the log.
            qWarning("Velk VNC Viewer: the recent hosts were not saved: %s", e.what());
        }
    }
    vncCli.reset();
    regSettings.reset();
    RecentHosts.reset();
    if (VelkVNCWnd == this)
        VelkVNCWnd = nullptr;
}

void TVelkVNCWnd::CreateToolbar(QWidget* pnlCentral) {
    tbrMain = new QFrame(pnlCentral);
    tbrMain->setObjectName(QStringLiteral("tbrMain"));
    tbrMain->setFixedHeight(kToolbarHeight);
    tbrMain->setMinimumWidth(544 + kRightToolbarWidth);
    tbrMain->setStyleSheet(QString::fromLatin1(kToolbarStyle));
    tbrMain->installEventFilter(this);

    const qreal dDpr = devicePixelRatioF();
    struct TButtonDef {
        QToolButton** Button;
        QLabel** Icon;
        QLabel** Caption;
        const char* szButton;
        const char* szIcon;
        const char* szCaption;
        const char* szText;
        const char* szResource;
        void (TVelkVNCWnd::*Handler)();
    };
    const TButtonDef Buttons[] = {
        {&cmdConnect, &imgConnect, &lblConnect, "cmdConnect", "imgConnect", "lblConnect", "Connect", "connect.svg",
         &TVelkVNCWnd::cmdConnectClick},
        {&cmdDisconnect, &imgDisconnect, &lblDisconnect, "cmdDisconnect", "imgDisconnect", "lblDisconnect",
         "Disconnect", "disconnect.svg", &TVelkVNCWnd::cmdDisconnectClick},
        {&cmdSettings, &imgSettings, &lblSettings, "cmdSettings", "imgSettings", "lblSettings", "Settings",
         "settings.svg", &TVelkVNCWnd::cmdSettingsClick},
        {&cmdFullScreen, &imgFullScreen, &lblFullScreen, "cmdFullScreen", "imgFullScreen", "lblFullScreen",
         "Full Screen", "fullscreen.svg", &TVelkVNCWnd::cmdFullScreenClick},
        {&cmdScreenshot, &imgScreenshot, &lbScreenshot, "cmdScreenshot", "imgScreenshot", "lbScreenshot",
         "Screenshot", "screenshot.svg", &TVelkVNCWnd::cmdScreenshotClick},
        {&cmdAbout, &imgAbout, &lblAbout, "cmdAbout", "imgAbout", "lblAbout", "About", "about.svg",
         &TVelkVNCWnd::cmdAboutClick},
    };

    layRightToolbar = new QWidget(tbrMain);
    layRightToolbar->setObjectName(QStringLiteral("layRightToolbar"));
    layRightToolbar->resize(kRightToolbarWidth, kToolbarHeight);

    int iLeft = 8;
    for (const TButtonDef& Def : Buttons) {
        const bool bRight = Def.Button == &cmdAbout;
        QWidget* pParent = bRight ? layRightToolbar : tbrMain;
        const int x = bRight ? 8 : iLeft;
        QToolButton* Button = new QToolButton(pParent);
        Button->setObjectName(QString::fromLatin1(Def.szButton));
        Button->setGeometry(x, 4, 64, 57);
        Button->setFocusPolicy(Qt::NoFocus);
        Button->setToolTip(QString::fromLatin1(Def.szText));
        Button->setAccessibleName(QString::fromLatin1(Def.szText));
        const auto Handler = Def.Handler;
        connect(Button, &QToolButton::clicked, this, [this, Handler] { RunGuarded([&] { (this->*Handler)(); }); });
        QLabel* Icon = MakeIcon(pParent, Def.szIcon, QStringLiteral(":/icons/") + QString::fromLatin1(Def.szResource),
                                QRect(x + 4, 8, 57, 41), dDpr);
        QLabel* Caption = new QLabel(QString::fromLatin1(Def.szText), pParent);
        Caption->setObjectName(QString::fromLatin1(Def.szCaption));
        Caption->setProperty("role", QStringLiteral("caption"));
        Caption->setGeometry(x, 40, 65, 17);
        Caption->setAlignment(Qt::AlignCenter);
        Caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        *Def.Button = Button;
        *Def.Icon = Icon;
        *Def.Caption = Caption;
        if (!bRight)
            iLeft += 64;
    }

    struct TRateDef {
        QFrame** Box;
        QLabel** Title;
        QLabel** Value;
        const char* szBox;
        const char* szTitle;
        const char* szValue;
        const char* szTitleText;
        const char* szValueText;
        int x;
    };
    const TRateDef Rates[] = {
        {&Rectangle1, &lblSendRate, &lblSendBPS, "Rectangle1", "lblSendRate", "lblSendBPS", "Send Rate:", "0 B/s", 340},
        {&Rectangle2, &lblRecvRate, &lblRecvBPS, "Rectangle2", "lblRecvRate", "lblRecvBPS", "Recv Rate:", "0 B/s", 408},
        {&Rectangle3, &lblFrameRate, &lblRecvFPS, "Rectangle3", "lblFrameRate", "lblRecvFPS", "Frame Rate", "0 FPS",
         476},
    };
    for (const TRateDef& Def : Rates) {
        QFrame* Box = new QFrame(tbrMain);
        Box->setObjectName(QString::fromLatin1(Def.szBox));
        Box->setProperty("role", QStringLiteral("rateBox"));
        Box->setGeometry(Def.x, 16, 65, 37);
        QLabel* Title = new QLabel(QString::fromLatin1(Def.szTitleText), tbrMain);
        Title->setObjectName(QString::fromLatin1(Def.szTitle));
        Title->setProperty("role", QStringLiteral("rateTitle"));
        Title->setGeometry(Def.x, 20, 65, 15);
        Title->setAlignment(Qt::AlignCenter);
        QLabel* Value = new QLabel(QString::fromLatin1(Def.szValueText), tbrMain);
        Value->setObjectName(QString::fromLatin1(Def.szValue));
        Value->setProperty("role", QStringLiteral("rateValue"));
        Value->setGeometry(Def.x, 36, 65, 15);
        Value->setAlignment(Qt::AlignCenter);
        *Def.Box = Box;
        *Def.Title = Title;
        *Def.Value = Value;
    }

    fxToolbarReflection = new TReflectionEffect(tbrMain);
    fxToolbarReflection->setObjectName(QStringLiteral("fxToolbarReflection"));
    fxToolbarReflection->SetOpacity(0.5);
    fxToolbarReflection->SetOffset(0.0);
    fxToolbarReflection->SetLength(0.5);
    tbrMain->setGraphicsEffect(fxToolbarReflection);
}

void TVelkVNCWnd::CreateFullScreenBar(QWidget* pnlCentral) {
    const qreal dDpr = devicePixelRatioF();
    pnlFullScreenBar = new QFrame(pnlCentral);
    pnlFullScreenBar->setObjectName(QStringLiteral("pnlFullScreenBar"));
    pnlFullScreenBar->setStyleSheet(QString::fromLatin1(kFullScreenBarStyle));
    pnlFullScreenBar->setGeometry((kClientWidth - kFullScreenBarWidth) / 2, -kFullScreenBarHeight,
                                  kFullScreenBarWidth, kFullScreenBarHeight);
    pnlFullScreenBar->hide();

    imgBackground = MakeIcon(pnlFullScreenBar, "imgBackground", QStringLiteral(":/icons/bar-background.svg"),
                             QRect(0, 0, 300, 25), dDpr);

    lblDesktop = new QLabel(QStringLiteral("---"), pnlFullScreenBar);
    lblDesktop->setObjectName(QStringLiteral("lblDesktop"));
    lblDesktop->setGeometry(4, 4, 225, 15);
    lblDesktop->setAlignment(Qt::AlignCenter);
    // The desktop name comes from the server: plain text, never markup.
    lblDesktop->setTextFormat(Qt::PlainText);
    lblDesktop->setAttribute(Qt::WA_TransparentForMouseEvents);

    struct TBarButtonDef {
        QToolButton** Button;
        QLabel** Icon;
        const char* szButton;
        const char* szIcon;
        const char* szResource;
        const char* szTip;
        int x;
        void (TVelkVNCWnd::*Handler)();
    };
    const TBarButtonDef Buttons[] = {
        {&cmdMinimize, &imgMinimize, "cmdMinimize", "imgMinimize", "bar-minimize.svg", "Minimise", 232,
         &TVelkVNCWnd::cmdMinimizeClick},
        {&cmdRestore, &imgRestore, "cmdRestore", "imgRestore", "bar-restore.svg", "Restore", 254,
         &TVelkVNCWnd::cmdRestoreClick},
        {&cmdClose, &imgClose, "cmdClose", "imgClose", "bar-close.svg", "Close", 276, &TVelkVNCWnd::cmdCloseClick},
    };
    for (const TBarButtonDef& Def : Buttons) {
        QToolButton* Button = new QToolButton(pnlFullScreenBar);
        Button->setObjectName(QString::fromLatin1(Def.szButton));
        Button->setGeometry(Def.x, 1, 20, 20);
        Button->setFocusPolicy(Qt::NoFocus);
        Button->setToolTip(QString::fromLatin1(Def.szTip));
        const auto Handler = Def.Handler;
        connect(Button, &QToolButton::clicked, this, [this, Handler] { RunGuarded([&] { (this->*Handler)(); }); });
        *Def.Button = Button;
        *Def.Icon = MakeIcon(pnlFullScreenBar, Def.szIcon, QStringLiteral(":/icons/") + QString::fromLatin1(Def.szResource),
                              QRect(Def.x, 1, 20, 20), dDpr);
    }
}

void TVelkVNCWnd::CreateTimers() {
    struct TTimerDef {
        QTimer** Timer;
        const char* szName;
        int iIntervalMS;
        bool bEnabled;
        void (TVelkVNCWnd::*Handler)();
    };
    const TTimerDef Timers[] = {
        {&tmrThroughput, "tmrThroughput", 1000, true, &TVelkVNCWnd::tmrThroughputTimer},
        {&tmrUglyPollClipboard, "tmrUglyPollClipboard", 500, true, &TVelkVNCWnd::tmrUglyPollClipboardTimer},
        {&tmrShowFSPanel, "tmrShowFSPanel", 20, false, &TVelkVNCWnd::tmrShowFSPanelTimer},
        {&tmrHideFSPanel, "tmrHideFSPanel", 20, false, &TVelkVNCWnd::tmrHideFSPanelTimer},
    };
    for (const TTimerDef& Def : Timers) {
        QTimer* Timer = new QTimer(this);
        Timer->setObjectName(QString::fromLatin1(Def.szName));
        Timer->setInterval(Def.iIntervalMS);
        const auto Handler = Def.Handler;
        connect(Timer, &QTimer::timeout, this, [this, Handler] { RunGuarded([&] { (this->*Handler)(); }); });
        if (Def.bEnabled)
            Timer->start();
        *Def.Timer = Timer;
    }
}

void TVelkVNCWnd::LayoutToolbar() {
    if (layRightToolbar != nullptr)
        layRightToolbar->move(tbrMain->width() - kRightToolbarWidth, 0);
}

void TVelkVNCWnd::ApplyCursorSetting() {
    if (!regSettings)
        return;
    switch (regSettings->Cursor()) {
    case 0:
        pnlClient->setCursor(Qt::ArrowCursor);
        break;
    case 1:
        pnlClient->setCursor(DotCursor());
        break;
    case 2:
        pnlClient->setCursor(Qt::CrossCursor);
        break;
    case 3:
        pnlClient->setCursor(Qt::BlankCursor);
        break;
    case 4:
        pnlClient->setCursor(Qt::PointingHandCursor);
        break;
    default:
        break;
    }
}

void TVelkVNCWnd::SetToolbarReflection(bool bOn) {
    fxToolbarReflection->setEnabled(bOn);
    // The reflection lies over the top of the view, outside the toolbar.
    sbxClient->viewport()->update();
}

bool TVelkVNCWnd::ToolbarReflectionOn() const { return fxToolbarReflection->isEnabled(); }

void TVelkVNCWnd::RunGuarded(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (const std::exception& e) {
        // One report at a time: a broken connection would otherwise stack a
        // box for every key stroke and pointer move until it is closed.
        if (FReportingFailure)
            return;
        FReportingFailure = true;
        ShowFailure(QString::fromLocal8Bit(e.what()));
        FReportingFailure = false;
    }
}

void TVelkVNCWnd::ShowFailure(const QString& sText) {
    if (ShowMessageHook) {
        ShowMessageHook(sText);
        return;
    }
    QMessageBox Box(QMessageBox::Warning, QCoreApplication::applicationName(), sText, QMessageBox::Ok, this);
    Box.setTextFormat(Qt::PlainText);  // the server's words, shown as they are
    Box.exec();
}

void TVelkVNCWnd::TerminateFrameThread() {
    if (FrameUpd != nullptr)
        FrameUpd->Terminate();
}

void TVelkVNCWnd::ReleaseModifiers() {
    for (const uint16_t iKeysym : kModifierKeysyms)
        vncCli->KeyEvent(iKeysym, 0, 0, false);
}

void TVelkVNCWnd::cmdConnectClick() {
    if (ConnectDlg == nullptr || ConnectDlg->exec() != QDialog::Accepted)
        return;

    TerminateFrameThread();
    vncCli->EmptyReceiveBuffer();
    vncCli->Disconnect();
    setWindowTitle(QCoreApplication::applicationName());
    vncCli->SetPassword(QString());
    vncCli->SetEncodingCopyRect(regSettings->EncCopyRect());
    vncCli->SetEncodingRRE(regSettings->EncRRE());
    vncCli->SetEncodingHextile(regSettings->EncHextile());
    vncCli->SetSharedCopyBuffer(regSettings->SharedClipboard());

    if (!vncCli->Connect(QString(), -1)) {
        // The old connection is gone: show the disconnected look, not the
        // last picture of the old desktop.
        pnlClient->InvalidateRect(0, 0, pnlClient->width(), pnlClient->height());
        SetToolbarReflection(true);
        if (!vncCli->LastError().isEmpty())
            ShowFailure(vncCli->LastError());
        return;
    }

    const int iFound = RecentHosts->FindIndex(vncCli->Host(), vncCli->Port());
    if (iFound < 0)
        RecentHosts->Add(vncCli->Host(), vncCli->Port());
    else
        RecentHosts->MoveTo(iFound, 0);

    try {
        vncCli->SetEncodings();
        vncCli->SetTrueColor(regSettings->TrueColor());
        vncCli->SetPixelFormat();
        ReleaseModifiers();
    } catch (...) {
        // The server went away between its greeting and our first messages:
        // end Disconnected, as after any failed attempt, and report it.
        vncCli->Disconnect();
        pnlClient->InvalidateRect(0, 0, pnlClient->width(), pnlClient->height());
        SetToolbarReflection(true);
        throw;
    }

    const QString sDesktop = vncCli->DesktopName();
    setWindowTitle(sDesktop.isEmpty() ? QCoreApplication::applicationName()
                                      : QCoreApplication::applicationName() + QStringLiteral(" - ") + sDesktop);

    pnlClient->resize(vncCli->Width(), vncCli->Height());

    auto* Thrd = new TFrameUpdateThrd();
    Thrd->FreeOnTerminate = true;
    Thrd->OnTerminate = [this](TFrameUpdateThrd* Sender) { FrameUpdTerminate(Sender); };
    Thrd->DrawPanel = pnlClient;
    Thrd->vncCli = vncCli.get();
    Thrd->iTargetFrameIntervalMS = uint32_t(1000 / std::max(1, int(regSettings->TargetFPS())));
    FrameUpd = Thrd;
    FLiveThreads.push_back(Thrd);
    Thrd->Start();

    SetToolbarReflection(false);
}

void TVelkVNCWnd::cmdDisconnectClick() {
    TerminateFrameThread();
    vncCli->Disconnect();
    pnlClient->InvalidateRect(0, 0, pnlClient->width(), pnlClient->height());
    setWindowTitle(QCoreApplication::applicationName());
    SetToolbarReflection(true);
}

void TVelkVNCWnd::cmdSettingsClick() {
    if (SettingsDlg != nullptr)
        SettingsDlg->exec();
}

void TVelkVNCWnd::cmdAboutClick() {
    if (AboutDlg != nullptr)
        AboutDlg->exec();
}

void TVelkVNCWnd::FrameUpdTerminate(TFrameUpdateThrd* Sender) {
    FLiveThreads.erase(std::remove(FLiveThreads.begin(), FLiveThreads.end(), Sender), FLiveThreads.end());
    // A thread of an earlier connection may end after a new one was stored.
    if (FrameUpd == Sender)
        FrameUpd = nullptr;
}

void TVelkVNCWnd::FormActivate() {
    if (vncCli && vncCli->Connected())
        ReleaseModifiers();
}

void TVelkVNCWnd::FormResize() {
    pnlFullScreenBar->move((width() - pnlFullScreenBar->width()) / 2, pnlFullScreenBar->y());
}

void TVelkVNCWnd::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow()) {
        RunGuarded([&] { FormActivate(); });
    } else if (FKeyTranslation) {
        // Keys released while another window has the keyboard are never
        // seen here; forget them rather than keep them held.
        FKeyTranslation->Reset();
    }
}

void TVelkVNCWnd::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}
