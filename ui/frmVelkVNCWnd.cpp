// Creation, destruction and connection control of the main window, and the
// password prompt.
#include "ui/frmVelkVNCWnd.h"

#include <algorithm>
#include <exception>
#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "keyring/QtKeychainKeyring.h"
#include "settings/KnownHosts.h"
#include "settings/MoreSettings.h"
#include "settings/RecentHosts.h"
#include "settings/RegSettings.h"
#include "ui/CertificatePrompt.h"
#include "ui/ConnectingDlg.h"
#include "ui/KeyboardGrab.h"
#include "ui/ScaledView.h"
#include "ui/SystemClipboardSink.h"
#include "ui/Viewport.h"
#include "ui/WindowSystem.h"
#include "ui/frmAboutDlg.h"
#include "ui/frmConnectDlg.h"
#include "ui/frmMoreSettingsDlg.h"
#include "ui/frmSettingsDlg.h"
#include "ui/frmVNCPasswordDlg.h"

TVelkVNCWnd* VelkVNCWnd = nullptr;

namespace {

const QString kAppTitle = QStringLiteral("Velk VNC Viewer");

// The look of the toolbar, the scroll box and the full-screen bar.
QString LoadStyleSheet() {
    QFile Sheet(QStringLiteral(":/styles/VelkVNCWnd.qss"));
    if (!Sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(Sheet.readAll());
}

} // namespace

namespace {

// The password dialog for Host:Port; nothing when there is no dialog or it
// was cancelled. GUI thread only.
std::optional<QString> AskPassword(const QString& sHostPort) {
    if (VNCPasswordDlg == nullptr)
        return std::nullopt;
    VNCPasswordDlg->lblHostPort->setText(sHostPort);
    VNCPasswordDlg->txtPassword->clear();
    // exec runs a nested event loop and returns when the user has answered. An accepted empty box
    // gives an empty string, which is not the same as nullopt, the answer for a cancelled dialog.
    if (VNCPasswordDlg->exec() != QDialog::Accepted)
        return std::nullopt;
    const QString sPassword = VNCPasswordDlg->txtPassword->text();
    // The box is emptied before every opening anyway; emptying it now as well
    // keeps the password out of the hidden dialog between connections.
    VNCPasswordDlg->txtPassword->clear();
    return sPassword;
}

// The password dialog with its user-name row, for the Plain subtypes.
std::optional<TVNCCredentials> AskCredentials(const QString& sHostPort) {
    if (VNCPasswordDlg == nullptr)
        return std::nullopt;
    // The row is shown for this one question and hidden again on both outcomes, since AskPassword
    // uses the same dialog without it. The user name is not cleared, so the box offers it again
    // next time.
    VNCPasswordDlg->ShowUserName(true);
    std::optional<QString> sPassword = AskPassword(sHostPort);
    const QString sUser = VNCPasswordDlg->txtUserName->text();
    VNCPasswordDlg->ShowUserName(false);
    if (!sPassword)
        return std::nullopt;
    return TVNCCredentials{sUser, *sPassword};
}

} // namespace

TVelkVNCWnd::TVelkVNCWnd(QWidget* parent) : TVelkVNCWnd(TStartupOptions(), parent) {}

TVelkVNCWnd::TVelkVNCWnd(const TStartupOptions& Startup, QWidget* parent)
    : QMainWindow(parent), FStartup(Startup) {
    // Registers the compiled-in resources by hand, which Qt needs when they are linked from a
    // static library. It has to come before LoadStyleSheet, which reads from a resource path.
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
    pnlCentral->setStyleSheet(LoadStyleSheet());

    CreateToolbar(pnlCentral);
    CreateToolbarMenu();

    sbxClient = new QScrollArea(pnlCentral);
    sbxClient->setObjectName(QStringLiteral("sbxClient"));
    sbxClient->setFrameShape(QFrame::NoFrame);
    sbxClient->setFocusPolicy(Qt::NoFocus);
    // The scroll area leaves the view's size alone, so the resize calls on pnlClient decide it,
    // and scroll bars appear when the view is larger than the area.
    sbxClient->setWidgetResizable(false);
    sbxClient->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sbxClient->viewport()->setMouseTracking(true);

    // Created without a parent; setWidget below hands it to the scroll area, which then owns and
    // deletes it. The size of 1024 by 768 stands until a connection brings the frame's own.
    pnlClient = new TViewport();
    pnlClient->resize(1024, 768);
    connect(pnlClient, &TViewport::pointerMoved, this,
            [this](double X, double Y) { pnlClientMouseMove(X, Y); });
    connect(pnlClient, &TViewport::frameResized, this, [this] { pnlClientFrameResized(); });
    connect(pnlClient, &TViewport::lockKeysChanged, this,
            [this] { RunGuarded([this] { ShowServerLockKeys(); }); });
    connect(pnlClient, &TViewport::desktopNameChanged, this, [this] {
        if (FConnection->Connected())
            setWindowTitle(ConnectedCaption());
    });
    QPalette palView = pnlClient->palette();
    palView.setColor(QPalette::Base, QColor(0x15, 0x19, 0x1e));
    pnlClient->setPalette(palView);
    sbxClient->setWidget(pnlClient);

    layCentral->addWidget(tbrMain);
    layCentral->addWidget(sbxClient, 1);
    // The toolbar's reflection falls on the top of the view: it must be
    // painted after the view.
    tbrMain->raise();

    for (QWidget* Child :
         {static_cast<QWidget*>(sbxClient), sbxClient->viewport(), static_cast<QWidget*>(pnlClient)})
        Child->installEventFilter(this);

    // The bar must exist before the window's first resize event, because FormResize moves it on
    // each one.
    CreateFullScreenBar(pnlCentral);
    CreateComfortMenu();
    CreateGrabMenu();
    CreateTimers();
    SetUpRemoteResize();
    if (QClipboard* Clipboard = QGuiApplication::clipboard())
        connect(Clipboard, &QClipboard::dataChanged, this, [this] { FClipboardStale = true; });

    dlgSavePic = new QFileDialog(this, tr("Save Screenshot"));
    dlgSavePic->setObjectName(QStringLiteral("dlgSavePic"));
    dlgSavePic->setAcceptMode(QFileDialog::AcceptSave);
    dlgSavePic->setFileMode(QFileDialog::AnyFile);
    dlgSavePic->setOption(QFileDialog::DontUseNativeDialog);
    dlgSavePic->setDefaultSuffix(QStringLiteral("bmp"));
    dlgSavePic->setNameFilters({tr("Windows Bitmap (*.bmp)"), tr("JPEG Image (*.jpg)"),
                                tr("PNG Image (*.png)"), tr("GIF Image (*.gif)"),
                                tr("All (*.jpg *.jpeg *.bmp *.png *.gif)")});

    resize(kClientWidth, kClientHeight);

    // FormCreate
    FConnection = std::make_unique<TVNCConnection>();
    // Borrowed from FConnection and valid just as long as that object; the destructor clears it
    // right after the reset.
    vncCli = &FConnection->Engine();
    FConnection->SetLogFunc([this](const QString& sLine) { LogLine(sLine); });
    pnlClient->SetConnection(FConnection.get());
    pnlClient->SetViewOnly(FStartup.bViewOnly);
    ConnectPrompts();
    SetUpReconnect();
    SetUpListening();
    SetUpConnectionFiles();
    connect(FConnection.get(), &TVNCConnection::frameThreadEnded, this,
            [this](TFrameUpdateThrd* Sender, bool bLost) { FrameUpdTerminate(Sender, bLost); });
    FClipboardSink =
        std::make_unique<TSystemClipboardSink>([this](const QString& sText) { ShowNotice(sText); });
    FConnection->SetClipboardSink(FClipboardSink.get());
    FConnection->SetKeyStateFunc(pnlClient->KeyStateFunc());
    // Asked only by attempts made with "Remember passwords" on.
    FLoginKeyring = std::make_unique<TQtKeychainKeyring>();
    FConnection->SetLoginKeyring(FLoginKeyring.get());

    const QString sSettingsPath =
        FStartup.sSettingsPath.isEmpty() ? kSettingsFileName : FStartup.sSettingsPath;
    regSettings = std::make_unique<TVNCRegSettings>(sSettingsPath);
    regSettings->ReadSettings();
    moreSettings = std::make_unique<TMoreSettings>(sSettingsPath);
    moreSettings->ReadSettings();

    RecentHosts = std::make_unique<TRecentHosts>(sSettingsPath);
    RecentHosts->Load();

    QCoreApplication::setApplicationName(kAppTitle);
    setWindowTitle(QCoreApplication::applicationName());

    ApplyCursorSetting();
    SetToolbarReflection(true);
    if (OnWayland())
        LogLine(QStringLiteral("Wayland: the compositor places the windows; dialogs are not centred"));
}

TVelkVNCWnd::~TVelkVNCWnd() {
    // No frame thread may reach vncCli or pnlClient once they are gone: the
    // connection ends every thread still alive, also those asked to end by
    // an earlier connect whose notification has not arrived yet. The window
    // is past reacting to that.
    disconnect(FConnection.get(), nullptr, this, nullptr);
    pnlClient->SetConnection(nullptr);
    // Reset by hand rather than left to member destruction: FClipboardSink is declared after
    // FConnection and would be destroyed first, although the connection was given a plain pointer
    // to it.
    FConnection.reset();
    vncCli = nullptr;
    FrameUpd = nullptr;

    // FormDestroy
    if (RecentHosts) {
        // Saves again even when closeEvent has done so, which covers a window destroyed without
        // being closed. The exception has to end here, because one that leaves a destructor
        // terminates the program.
        try {
            RecentHosts->Save();
        } catch (const std::exception& e) {
            // The user was told at closing; now the log is all that is left.
            qWarning("Velk VNC Viewer: the recent hosts were not saved: %s", e.what());
        }
    }
    regSettings.reset();
    moreSettings.reset();
    RecentHosts.reset();
    if (VelkVNCWnd == this)
        VelkVNCWnd = nullptr;
}

// Each table row gives the member that receives the timer, its interval in milliseconds, whether
// it starts at once and the method it runs. The throughput and clipboard timers start here; the
// two panel timers are created stopped and, at 20 ms, tick about 50 times a second when running.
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
        // Copied out of the table so that the slot can capture it by value; Def refers into a
        // local array that is gone when the timer fires. The inner lambda may capture by
        // reference, since RunGuarded calls it before returning.
        const auto Handler = Def.Handler;
        connect(Timer, &QTimer::timeout, this, [this, Handler] { RunGuarded([&] { (this->*Handler)(); }); });
        if (Def.bEnabled)
            Timer->start();
        *Def.Timer = Timer;
    }
}

void TVelkVNCWnd::ApplyCursorSetting() {
    if (regSettings)
        pnlClient->SetCursorChoice(regSettings->Cursor());
}

void TVelkVNCWnd::ShowRemoteCursor(const TCursorShape& Shape) {
    pnlClient->ShowRemoteCursor(Shape);
}

void TVelkVNCWnd::ForgetRemoteCursor() {
    pnlClient->ForgetRemoteCursor();
}

// Starts from the preferences. When the command line named encodings, its set replaces them as a
// whole, and the settings listed here are copied back from the preferences. A switch joined with
// || can turn a feature on but not off: with the preference on and the command-line flag absent,
// the result stays on.
TProtocolExtensions TVelkVNCWnd::ConnectionExtensions() const {
    TProtocolExtensions Extensions = ExtensionsFromSettings(*moreSettings);
    if (FStartup.bEncodings) {
        const TProtocolExtensions Preferences = Extensions;
        Extensions = FStartup.Extensions;
        Extensions.iTightCompressLevel = Preferences.iTightCompressLevel;
        Extensions.bContinuousUpdates = Preferences.bContinuousUpdates;
        Extensions.bAutoJpegQuality = Preferences.bAutoJpegQuality;
    }
    Extensions.bResizeRemoteToWindow = ResizeRemoteToWindow();
    Extensions.bContinuousUpdates = Extensions.bContinuousUpdates || FStartup.bContinuousUpdates;
    if (FStartup.bEncodings) {
        Extensions.bRawKeyCodes = moreSettings->RawKeyCodes;
        Extensions.bLockKeyLeds = moreSettings->LockKeyLeds;
    }
    Extensions.bRawKeyCodes = Extensions.bRawKeyCodes || FStartup.bRawKeyCodes;
    return Extensions;
}

bool TVelkVNCWnd::SendWheel() const {
    return FStartup.bSendWheel || (moreSettings && moreSettings->SendWheel);
}

// While a report is on screen, timers and input can still lead back in here; a second failure in
// that time is dropped, its log line included. Exceptions not derived from std::exception are not
// caught and pass through to the caller.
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
    LogLine(QStringLiteral("Error: ") + sText);
    // A failed reconnect attempt only waits for the next one.
    if (FReconnectAttempt) {
        FLostReason = sText;
        return;
    }
    ShowMessage(this, QCoreApplication::applicationName(), sText, ShowMessageHook);
}

// Each question arrives as a signal that carries a pointer for the answer. The slot fills it in
// after its dialog has closed, so the asker has to keep the target alive and wait until then. For
// the password and the credentials an empty optional means that nothing was entered, not that the
// password is empty.
void TVelkVNCWnd::ConnectPrompts() {
    TVNCConnection* Conn = FConnection.get();
    connect(
        Conn, &TVNCConnection::passwordRequested, this,
        [](const QString& sHostPort, std::optional<QString>* pAnswer) { *pAnswer = AskPassword(sHostPort); });
    connect(Conn, &TVNCConnection::credentialsRequested, this,
            [](const QString& sHostPort, std::optional<TVNCCredentials>* pAnswer) {
                *pAnswer = AskCredentials(sHostPort);
            });
    connect(Conn, &TVNCConnection::certificateRequested, this,
            [this](const TCertificateInfo& Info, bool* pbTrusted) {
                *pbTrusted = TrustCertificate(
                    Info, TKnownHosts(),
                    [this](const TCertificateInfo& Shown, const std::optional<QString>& sRemembered) {
                        return AskAboutCertificate(this, Shown, sRemembered);
                    });
            });
    connect(Conn, &TVNCConnection::unverifiedLoginRequested, this,
            [this](const QString& sHostPort, bool* pbSend) {
                *pbSend = AskAboutUnverifiedLogin(this, sHostPort);
            });
    connect(Conn, &TVNCConnection::keyringProblem, this, [this](const QString& sText) {
        LogLine(sText);
        ShowNotice(sText);
    });
}

void TVelkVNCWnd::TerminateFrameThread() {
    FConnection->StopUpdates();
}

QString TVelkVNCWnd::HostPortText() const {
    return FConnection->HostPortText();
}

// When the time is up, the bar is touched only if it still shows this text; a newer message, such
// as a disconnect reason, is left alone. A bar that was hidden or empty before is hidden again.
void TVelkVNCWnd::ShowNotice(const QString& sText) {
    constexpr int kNoticeMS = 10000;
    QStatusBar* Bar = statusBar();
    const QString sBefore = Bar->isHidden() ? QString() : Bar->currentMessage();
    Bar->show();
    Bar->showMessage(sText);
    // With the window as its context the timer is dropped when the window is destroyed, so Bar, a
    // child of the window, is not used after its end.
    QTimer::singleShot(kNoticeMS, this, [Bar, sText, sBefore] {
        if (Bar->currentMessage() != sText)
            return;
        if (sBefore.isEmpty()) {
            Bar->clearMessage();
            Bar->hide();
        } else {
            Bar->showMessage(sBefore);
        }
    });
}

void TVelkVNCWnd::ShowEndReason(const QString& sText) {
    if (sText.isEmpty()) {
        // Looked up as a child because statusBar() would create a bar when there is none yet, just
        // to hide it.
        if (QStatusBar* Bar = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) {
            Bar->clearMessage();
            Bar->hide();
        }
        return;
    }
    statusBar()->show();
    statusBar()->showMessage(tr("Disconnected from %1: %2").arg(HostPortText(), sText));
}

void TVelkVNCWnd::ConnectionLost() {
    ShowDisconnectedLook();
    if (FCallerSession) {
        // A caller cannot be called back: wait for the next one instead.
        const QString sEnd = tr("the connection to %1 ended: %2").arg(HostPortText(), FConnection->EndText());
        if (FConnection->Listening())
            ShowListening(sEnd);
        else
            ShowEndReason(FConnection->EndText());
        return;
    }
    ShowEndReason(FConnection->EndText());
    if (ReconnectWanted())
        StartReconnect(FConnection->EndText());
}

bool TVelkVNCWnd::ConnectInBackground(const TVNCConnection::TAttempt& Attempt, bool bCaller) {
    // The window stays live while the dialog is up; the dialog is modal, so
    // only painting and timers reach it, and those keep off vncCli meanwhile.
    // A caller's address is known once its attempt runs.
    const QString sServer = HostPortText();
    // The connection gets this as its way to wait: the dialog runs until attemptFinished accepts
    // it, and closing it in another way returns false. For an ordinary connect the address is read
    // before the attempt starts, for a caller when the dialog is made.
    const auto WaitInDialog = [this, bCaller, sServer] {
        TConnectingDlg Dialog(bCaller ? HostPortText() : sServer, this);
        connect(FConnection.get(), &TVNCConnection::attemptFinished, &Dialog, &QDialog::accept);
        return Dialog.exec() == QDialog::Accepted;
    };
    return bCaller ? FConnection->ConnectCaller(Attempt, WaitInDialog)
                   : FConnection->Connect(Attempt, WaitInDialog);
}

void TVelkVNCWnd::ShowDisconnectedLook() {
    pnlClient->InvalidateRect(0, 0, pnlClient->width(), pnlClient->height());
    ForgetRemoteCursor();
    UpdateRemoteResizePending();
    setWindowTitle(QCoreApplication::applicationName());
    SetToolbarReflection(true);
}

void TVelkVNCWnd::cmdConnectClick() {
    // Stops a running countdown first, so that no reconnect attempt starts while the connect
    // dialog is open.
    CancelReconnect();
    if (ConnectDlg == nullptr || ConnectDlg->exec() != QDialog::Accepted)
        return;
    ConnectConfirmed(QString());
}

void TVelkVNCWnd::RunStartupOptions() {
    for (const QString& sNote : FStartup.vStartupNotes)
        LogLine(sNote);
    if (!FStartup.sStartupProblem.isEmpty())
        ShowFailure(FStartup.sStartupProblem);
    if (!FStartup.sUserName.isEmpty() && VNCPasswordDlg != nullptr)
        VNCPasswordDlg->txtUserName->setText(FStartup.sUserName);
    if (FStartup.bFullScreen)
        cmdFullScreenClick();
    if (!FStartup.bConnect)
        return;
    FConnection->SetServer(FStartup.sHost, FStartup.iPort);
    QString sPassword;
    // Swapping moves the password out instead of sharing it, so FStartup holds none while the
    // connect runs. RunGuarded reports a failed negotiation here, and the local string is
    // overwritten afterwards.
    sPassword.swap(FStartup.sPassword);
    FStartup.bHasPassword = false;
    RunGuarded([&] { ConnectConfirmed(sPassword); });
    sPassword.fill(QChar(0));
}

// With a desktop named office in view-only mode this gives "Velk VNC Viewer - office (view only)";
// without a name the dash is left out too.
QString TVelkVNCWnd::ConnectedCaption() const {
    const QString sDesktop = FConnection->DesktopName();
    QString sCaption = sDesktop.isEmpty()
                           ? QCoreApplication::applicationName()
                           : QCoreApplication::applicationName() + QStringLiteral(" - ") + sDesktop;
    if (FStartup.bViewOnly)
        sCaption += tr(" (view only)");
    return sCaption;
}

// A mode from the command line wins over the preference. Otherwise the stored number is cast
// straight to the enumeration, so the numbers in the settings and the values of TEncryptionMode
// have to stay in step.
TEncryption TVelkVNCWnd::EncryptionForConnect() const {
    TEncryption Encryption;
    if (FStartup.Encryption) {
        Encryption.Mode = *FStartup.Encryption;
    } else {
        Encryption.Mode = TEncryptionMode(int(moreSettings->Encryption));
    }
    return Encryption;
}

// The order matters: the attempt is filled in, the connection opened behind the dialog, the host
// remembered, the first messages negotiated, and the frame thread started once the view has the
// frame's size. A failed opening is dealt with here and returns; a failed negotiation is thrown on
// for an ordinary connect, so the calling code has to catch it, as RunStartupOptions does through
// RunGuarded.
void TVelkVNCWnd::ConnectConfirmed(const QString& sPassword, bool bCaller) {
    FCallerSession = bCaller;
    setWindowTitle(QCoreApplication::applicationName());
    ForgetRemoteCursor();
    pnlClient->ResetWheel();

    TVNCConnection::TAttempt Attempt;
    Attempt.sPassword = sPassword;
    Attempt.bSharedClipboard = regSettings->SharedClipboard();
    Attempt.Encryption = EncryptionForConnect();
    Attempt.bRememberPassword = !bCaller && ReconnectWanted();
    // A caller's port changes with every call: nothing to remember it by.
    Attempt.bKeyring = !bCaller && moreSettings->RememberPasswords;
    TVNCSession::TOptions& Options = Attempt.Options;
    // These encodings come wholly from one side. If the command line named hextile alone, CopyRect
    // and RRE are off even when the preferences enable them.
    Options.bCopyRect = FStartup.bEncodings ? FStartup.bCopyRect : regSettings->EncCopyRect();
    Options.bRRE = FStartup.bEncodings ? FStartup.bRRE : regSettings->EncRRE();
    Options.bHextile = FStartup.bEncodings ? FStartup.bHextile : regSettings->EncHextile();
    Options.Extensions = ConnectionExtensions();
    Options.bTrueColor = regSettings->TrueColor();
    Options.bReleaseModifiers = !FStartup.bViewOnly;
    Options.Via = FStartup.Via;
    // Must follow the assignment of Options.Extensions above, which replaces the whole struct and
    // would overwrite it.
    Options.Extensions.bExtendedClipboard = moreSettings->ExtendedClipboard || FStartup.bExtendedClipboard;
    // Clears the status bar of an old disconnect reason or the previous session's encryption line
    // before the new attempt has something to say.
    ShowEndReason(QString());
    // A caller's failure is only told: a box would hold up the next caller.
    const auto CallerFailed = [this](const QString& sWhy) {
        LogLine(QStringLiteral("Error: ") + sWhy);
        ShowListening(tr("the call from %1 failed: %2").arg(HostPortText(), sWhy));
    };
    if (!ConnectInBackground(Attempt, bCaller)) {
        // The old connection is gone: show the disconnected look, not the
        // last picture of the old desktop.
        ShowDisconnectedLook();
        // An end that is not Failed, or that has no text, gets no error report. After such an end
        // a caller's session just goes back to the plain listening line, if listening is still on.
        const bool bFailed =
            FConnection->End() == TConnectionEnd::Failed && !FConnection->EndText().isEmpty();
        if (bCaller && bFailed)
            CallerFailed(FConnection->EndText());
        else if (bCaller && FConnection->Listening())
            ShowListening(QString());
        else if (bFailed)
            ShowFailure(FConnection->EndText());
        return;
    }

    // Recorded once the connection is open but before negotiation, so a server that drops out in
    // Negotiate is remembered all the same. A host and port already in the list moves to index 0
    // instead of being added twice.
    if (!bCaller) {
        const QString sHost = FConnection->Host();
        const int iPort = FConnection->Port();
        const int iFound = RecentHosts->FindIndex(sHost, iPort);
        if (iFound < 0)
            RecentHosts->Add(sHost, iPort);
        else
            RecentHosts->MoveTo(iFound, 0);
    }

    try {
        FConnection->Negotiate();
    } catch (const std::exception& e) {
        // The server went away between its greeting and our first messages:
        // end disconnected, as after any failed attempt, and report it.
        ShowDisconnectedLook();
        if (!bCaller)
            throw;
        CallerFailed(QString::fromLocal8Bit(e.what()));
        return;
    }

    setWindowTitle(ConnectedCaption());

    pnlClient->resize(FConnection->FrameWidth(), FConnection->FrameHeight());
    FScaledView->SetFrameSize(FConnection->FrameWidth(), FConnection->FrameHeight());
    // A frame rate of 0 or less from the command line counts as not given, and the preference
    // applies.
    const int iFPS = FStartup.iFPS > 0 ? FStartup.iFPS : regSettings->TargetFPS();
    ForgetServerLockKeys();
    // FrameUpdTerminate compares against this pointer to tell the new thread from an older one
    // that ends late.
    FrameUpd = FConnection->StartUpdates(pnlClient, iFPS);
    ViewAreaResized();
    SetToolbarReflection(false);
    // An encrypted session says how, and whether the server proved who it
    // is, for as long as it lasts.
    if (const QString sStatus = FConnection->EncryptionStatus(); !sStatus.isEmpty()) {
        statusBar()->show();
        statusBar()->showMessage(sStatus);
    }
}

void TVelkVNCWnd::cmdDisconnectClick() {
    // Cancelled as well as disconnected, since the button may be pressed between two reconnect
    // attempts, when no connection is open.
    CancelReconnect();
    FConnection->Disconnect();
    ShowDisconnectedLook();
    if (FConnection->Listening())
        ShowListening(QString());
}

void TVelkVNCWnd::cmdSettingsClick() {
    if (SettingsDlg != nullptr)
        SettingsDlg->exec();
}

void TVelkVNCWnd::cmdAboutClick() {
    if (AboutDlg != nullptr)
        AboutDlg->exec();
}

void TVelkVNCWnd::FrameUpdTerminate(TFrameUpdateThrd* Sender, bool bLost) {
    // A thread of an earlier connection may end after a new one was stored.
    if (FrameUpd != Sender)
        return;
    // Cleared before ConnectionLost, which may start the reconnect and so lead to a connect that
    // stores its own thread here.
    FrameUpd = nullptr;
    // Ended by itself: the server closed the connection, or it broke.
    if (bLost)
        ConnectionLost();
}

// A modifier held when the window lost the keyboard may have been let go elsewhere, so the server
// is told to release modifiers before the lock keys are brought into step. View-only mode sends no
// such release.
void TVelkVNCWnd::FormActivate() {
    if (!FStartup.bViewOnly)
        FConnection->ReleaseModifiers();
    SyncLockKeys();
}

void TVelkVNCWnd::FormResize() {
    // Centres the bar and keeps its vertical position, which changes as it slides in and out. In a
    // window 706 wide, a bar of 300 is placed at (706 - 300) / 2 = 203.
    pnlFullScreenBar->move((width() - pnlFullScreenBar->width()) / 2, pnlFullScreenBar->y());
}

void TVelkVNCWnd::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The grab depends on activation and on the minimised or full-screen state, so both event
    // types update it; the rest of the method concerns activation alone.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
        UpdateKeyboardGrab();
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow()) {
        RunGuarded([&] { FormActivate(); });
    } else {
        // Keys released while another window has the keyboard are never
        // seen here; forget them rather than keep them held.
        pnlClient->ForgetKeys();
    }
}

void TVelkVNCWnd::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // The base class has run first, so the event now tells whether the window really closes. A
    // failed save is reported but does not stop the closing.
    if (!event->isAccepted() || !RecentHosts)
        return;
    try {
        RecentHosts->Save();
    } catch (const std::exception& e) {
        ShowFailure(tr("The recent hosts were not saved.\n%1").arg(QString::fromLocal8Bit(e.what())));
    }
}

void TVelkVNCWnd::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}
