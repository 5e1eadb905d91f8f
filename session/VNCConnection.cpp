#include "session/VNCConnection.h"

#include <exception>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "pacing/FrameTurns.h"
#include "pacing/FrameUpdateThrd.h"
#include "protocol/VNCProto.h"
#include "session/CallerListener.h"
#include "session/HostText.h"
#include "transport/TCPClient.h"

TVNCConnection::TVNCConnection(QObject* pParent)
    : QObject(pParent), FEngine(std::make_unique<TVNCProto>()),
      FSession(std::make_unique<TVNCSession>(*FEngine)), FKeyringLogins([this](const QString& sProblem) {
          emit keyringProblem(QStringLiteral("The keyring cannot be used, passwords are asked for and not "
                                             "remembered: ") +
                              sProblem);
      }) {
    FEngine->SetAuthPasswordFunc([this] { return AskPassword(); });
    FSession->OnFrameThreadEnded = [this](TFrameUpdateThrd* Sender) { ThreadEnded(Sender); };
    FCallers = new TCallerListener(this);
    connect(FCallers, &TCallerListener::callerArrived, this, [this] { CallerArrived(); });
    FColourModeTimer = new QTimer(this);
    FColourModeTimer->setSingleShot(true);
    FColourModeTimer->setTimerType(Qt::PreciseTimer);
    FColourModeTimer->setInterval(kColourModeSettleMS);
    connect(FColourModeTimer, &QTimer::timeout, this, [this] { FinishColourModeChange(); });
    // Runs on the transport's receiving thread: one post at a time is
    // enough, the read takes everything that has arrived by then.
    FEngine->SetArrivalNotice([this] {
        if (!FArrivalPosted.exchange(true))
            QMetaObject::invokeMethod(this, &TVNCConnection::ConsumeArrived, Qt::QueuedConnection);
    });
}

TVNCConnection::~TVNCConnection() {
    // Once this returns the receiving thread posts nothing more; what it
    // posted already goes with this object.
    FEngine->SetArrivalNotice({});
    // No frame thread may reach the engine once it is gone: the session ends
    // every thread still alive, also those asked to end whose notification
    // has not arrived yet. Nobody is told any more.
    FSession->OnFrameThreadEnded = nullptr;
    FSession.reset();
    FFrameThread = nullptr;
}

void TVNCConnection::SetServer(const QString& sHost, int iPort) {
    FEngine->SetHost(sHost);
    FEngine->SetPort(iPort);
}

QString TVNCConnection::Host() const {
    return FEngine->Host();
}

int TVNCConnection::Port() const {
    return FEngine->Port();
}

QString TVNCConnection::HostPortText() const {
    return FEngine->Host() + u':' + QString::number(FEngine->Port());
}

bool TVNCConnection::Connected() const {
    // While an attempt runs, the engine belongs to its thread.
    return !FConnecting && FEngine->Connected();
}

QString TVNCConnection::KeyringServer() const {
    return QString::fromStdString(BracketedHost(FEngine->Host().toStdString())) + u':' +
           QString::number(FEngine->Port());
}

QString TVNCConnection::ReconnectPassword() const {
    std::lock_guard Lock(FPasswordLock);
    return FReconnectPassword;
}

QString TVNCConnection::Listen(const QString& sAddress, int iPort) {
    const QString sError = FCallers->Listen(sAddress, iPort);
    if (sError.isEmpty())
        FEngine->Log(QStringLiteral("Listening on port %1").arg(FCallers->Port()));
    return sError;
}

void TVNCConnection::StopListening() {
    if (!FCallers->Listening())
        return;
    FEngine->Log(QStringLiteral("No longer listening on port %1").arg(FCallers->Port()));
    FCallers->Stop();
}

bool TVNCConnection::Listening() const {
    return FCallers->Listening();
}

int TVNCConnection::ListeningPort() const {
    return FCallers->Port();
}

bool TVNCConnection::CallerWaiting() const {
    return FCallers->CallerWaiting();
}

void TVNCConnection::CallerArrived() {
    // A caller that comes while an attempt ends waits for its outcome
    // (SettleWaitingCaller); the listener holds only one.
    if (FConnecting)
        return;
    // Right after a successful attempt the connection is not yet counted as
    // connected (its encodings are not sent), but it is taken.
    if (!FEngine->Initialized() || !FEngine->TCPClient().IsOpen()) {
        emit callerWaiting();
        return;
    }
    const TCallerListener::TCaller Caller = FCallers->TakeCaller();
    FEngine->Log(QStringLiteral("Turned away a call from %1:%2: a connection is open")
                     .arg(Caller.sHost)
                     .arg(Caller.iPort));
    if (Caller.Source)
        Caller.Source->Close();
}

void TVNCConnection::SettleWaitingCaller() {
    if (FCallers->CallerWaiting())
        CallerArrived();
}

bool TVNCConnection::ConnectCaller(const TAttempt& Attempt, const std::function<bool()>& WaitForAttempt) {
    TCallerListener::TCaller Caller = FCallers->TakeCaller();
    if (!Caller.Source)
        return false;
    FEngine->Log(QStringLiteral("Call from %1:%2 on port %3")
                     .arg(Caller.sHost)
                     .arg(Caller.iPort)
                     .arg(FCallers->Port()));
    SetServer(Caller.sHost, Caller.iPort);
    TAttempt Answer = Attempt;
    Answer.Options.Via.reset();
    return RunAttempt(Answer, WaitForAttempt, std::move(Caller.Source));
}

bool TVNCConnection::Connect(const TAttempt& Attempt, const std::function<bool()>& WaitForAttempt) {
    return RunAttempt(Attempt, WaitForAttempt, nullptr);
}

bool TVNCConnection::RunAttempt(const TAttempt& Attempt, const std::function<bool()>& WaitForAttempt,
                                std::unique_ptr<TByteSource> Caller) {
    const bool bConnected = MakeAttempt(Attempt, WaitForAttempt, std::move(Caller));
    SettleWaitingCaller();
    return bConnected;
}

bool TVNCConnection::MakeAttempt(const TAttempt& Attempt, const std::function<bool()>& WaitForAttempt,
                                 std::unique_ptr<TByteSource> Caller) {
    StopUpdates();
    FColourModeTimer->stop();
    FEngine->EmptyReceiveBuffer();
    FEngine->Disconnect();
    if (Caller) {
        // The engine's connect takes the caller's connection, once; the
        // next Disconnect drops the connector with the connection.
        auto Held = std::make_shared<std::unique_ptr<TByteSource>>(std::move(Caller));
        FEngine->TCPClient().ConnectThrough(
            [Held](const std::string&, uint16_t) { return std::move(*Held); });
    }
    FEngine->SetPassword(Attempt.sPassword);
    FEngine->SetSharedCopyBuffer(Attempt.bSharedClipboard);
    TEncryption Encryption = Attempt.Encryption;
    // Asked only by the security types that need them: TLS, and the logins
    // of macOS, RSA-AES and UltraVNC servers, which are taken with
    // encryption off too.
    Encryption.CheckCertificate = [this](const TCertificateInfo& Info) { return AskCertificate(Info); };
    Encryption.GetCredentials = [this] { return AskCredentials(); };
    Encryption.ConfirmUnverifiedLogin = [this] { return AskUnverifiedLogin(); };
    FEngine->SetEncryption(Encryption);
    FRememberPassword.store(Attempt.bRememberPassword);
    {
        std::lock_guard Lock(FPasswordLock);
        if (!Attempt.bRememberPassword)
            FReconnectPassword.clear();
        else if (!Attempt.sPassword.isEmpty())
            FReconnectPassword = Attempt.sPassword;
    }
    FEnd = TConnectionEnd::None;
    FEndText.clear();
    FPromptRefused.store(false);
    FKeyringLogins.BeginAttempt(KeyringServer(), Attempt.bKeyring);

    // No step of an earlier frame thread may run while the attempt's thread
    // owns the engine.
    FSession->EndFrameThreadsNow();
    FCancel = std::make_shared<std::atomic<bool>>(false);
    FEngine->TCPClient().SetCancelFlag(FCancel);
    bool bConnected = false;
    std::atomic<bool> bFinished{false};
    FConnecting = true;
    const uint64_t iAttempt = ++FAttemptNumber;
    std::thread AttemptThread([&, iAttempt] {
        bConnected = FSession->Connect(QString(), -1, Attempt.Options);
        bFinished.store(true);
        // Told on the GUI thread; a late notice of an attempt already over
        // (or of an earlier one) closes nothing.
        QMetaObject::invokeMethod(
            this,
            [this, iAttempt] {
                if (FConnecting && iAttempt == FAttemptNumber)
                    emit attemptFinished();
            },
            Qt::QueuedConnection);
    });
    if (!WaitForAttempt())
        FCancel->store(true);
    // A cancelled attempt ends within a few tens of milliseconds. The wait
    // keeps serving events: the attempt may be handing a question over right
    // now, which must be answered (it is, at once) for the attempt to end.
    while (!bFinished.load())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    AttemptThread.join();
    FConnecting = false;
    FEngine->TCPClient().SetCancelFlag({});
    const bool bCancelled = FCancel->load() || FPromptRefused.load() || FSession->TunnelCancelled();
    if (FCancel->load() && bConnected) {
        FEngine->Disconnect();
        bConnected = false;
    }
    FKeyringLogins.EndAttempt(bConnected, bCancelled);
    // A password given for the attempt serves that attempt only.
    if (!Attempt.sPassword.isEmpty())
        FEngine->SetPassword(QString());
    if (!bConnected) {
        FEnd = bCancelled ? TConnectionEnd::Cancelled : TConnectionEnd::Failed;
        if (!bCancelled)
            NoteFailedAttempt();
        return false;
    }
    return true;
}

void TVNCConnection::Negotiate() {
    try {
        FSession->Negotiate();
    } catch (const std::exception& e) {
        // The server went away between its greeting and our first messages.
        FEngine->Disconnect();
        FEnd = TConnectionEnd::Failed;
        FEndText = QString::fromLocal8Bit(e.what());
        throw;
    }
}

void TVNCConnection::NoteFailedAttempt() {
    if (!FSession->TunnelError().isEmpty()) {
        const TVNCSession::TOptions& Options = FSession->Options();
        FEndText = tr("Cannot open the SSH tunnel to %1 through %2:\n%3")
                       .arg(HostPortText(),
                            QString::fromStdString(Options.Via ? Options.Via->Describe() : std::string()),
                            FSession->TunnelError());
    } else if (!FEngine->LastError().isEmpty()) {
        FEndText = FEngine->LastError();
    } else if (!FEngine->FailureReason().isEmpty()) {
        FEndText = tr("Cannot connect to %1: %2").arg(HostPortText(), FEngine->FailureReason());
    }
}

TFrameUpdateThrd* TVNCConnection::StartUpdates(TViewTarget* View, int iTargetFPS) {
    FFrameThread = FSession->StartFrameThread(View, iTargetFPS);
    if (FFrameThread != nullptr) {
        // Painting more often than the screen shows is work nobody sees.
        const QScreen* pScreen = QGuiApplication::primaryScreen();
        const double fRefreshRate = pScreen != nullptr ? pScreen->refreshRate() : 0;
        FFrameThread->iMinRepaintIntervalMS = uint32_t(1000 / (fRefreshRate >= 20 ? fRefreshRate : 60));
    }
    return FFrameThread;
}

void TVNCConnection::ConsumeArrived() {
    FArrivalPosted.store(false);
    // While an attempt runs the engine belongs to its thread.
    if (FConnecting || FFrameThread == nullptr)
        return;
    if (FFrameThread->ConsumeArrived() && !FArrivalPosted.exchange(true))
        QMetaObject::invokeMethod(this, &TVNCConnection::ConsumeArrived, Qt::QueuedConnection);
}

void TVNCConnection::StopUpdates() {
    if (FFrameThread == nullptr)
        return;
    FStopAsked = FFrameThread;
    FFrameThread->Terminate();
}

void TVNCConnection::Disconnect() {
    StopUpdates();
    FColourModeTimer->stop();
    if (FEngine->Initialized())
        FEngine->Log(QStringLiteral("Disconnected from ") + HostPortText());
    FEngine->Disconnect();
    FSession->EndTunnel();
    FEnd = TConnectionEnd::Closed;
    FEndText.clear();
}

void TVNCConnection::ThreadEnded(TFrameUpdateThrd* Sender) {
    bool bLost = false;
    // A thread of an earlier connection may end after a new one started.
    if (Sender == FFrameThread) {
        FFrameThread = nullptr;
        const bool bAsked = FStopAsked == Sender;
        FStopAsked = nullptr;
        // Ended by itself: the server closed the connection, or it broke.
        if (!bAsked && !FConnecting) {
            bLost = true;
            FColourModeTimer->stop();
            const QString sWhy = FEngine->NoteConnectionEnd();
            FEngine->Disconnect();
            FEngine->Log(QStringLiteral("The connection to %1 ended: ").arg(HostPortText()) +
                         (sWhy.isEmpty() ? QStringLiteral("no reason given") : sWhy));
            FSession->EndTunnel();
            FEnd = TConnectionEnd::Lost;
            FEndText = sWhy.isEmpty() ? tr("The connection ended") : sWhy;
        }
    }
    emit frameThreadEnded(Sender, bLost);
}

// --- what the window shows and sends ---

const QImage* TVNCConnection::FrameImage() const {
    return FEngine->FFrameBuf ? &FEngine->FFrameBuf->Image() : nullptr;
}

QImage TVNCConnection::Screenshot() const {
    return FEngine->FrameBufImage();
}

int TVNCConnection::FrameWidth() const {
    return FEngine->Width();
}

int TVNCConnection::FrameHeight() const {
    return FEngine->Height();
}

QString TVNCConnection::DesktopName() const {
    return FEngine->DesktopName();
}

const TCursorShape& TVNCConnection::CursorShape() const {
    return FEngine->CursorShape();
}

QString TVNCConnection::EncryptionStatus() const {
    return FEngine->EncryptionStatus();
}

QString TVNCConnection::FailureCause() const {
    return FEngine->FailureReason();
}

int64_t TVNCConnection::BytesSent() const {
    return FEngine->BytesSent();
}

int64_t TVNCConnection::BytesReceived() const {
    return FEngine->BytesReceived();
}

int64_t TVNCConnection::FramesReceived() const {
    return FEngine->FramesReceived();
}

void TVNCConnection::SendPointer(uint8_t iButtons, int x, int y, uint8_t iExtraButtons) {
    if (!FConnecting)
        FEngine->PointerEvent(iButtons, x, y, iExtraButtons);
}

void TVNCConnection::SendKey(uint16_t iKey, TShiftState Shift, char32_t KeyChar, bool bDown) {
    if (!FConnecting)
        FEngine->KeyEvent(iKey, Shift, KeyChar, bDown);
}

bool TVNCConnection::RawKeysActive() const {
    return !FConnecting && FEngine->RawKeysActive();
}

bool TVNCConnection::SendRawKey(bool bDown, uint32_t iKeysym, uint32_t iXtCode) {
    return !FConnecting && FEngine->RawKeyEvent(bDown, iKeysym, iXtCode);
}

int TVNCConnection::ServerLockKeys() const {
    return FConnecting ? -1 : FEngine->ServerLockKeys();
}

void TVNCConnection::SendClipboardText(const QString& sText) {
    if (!FConnecting)
        FEngine->SetCopyBuffer(sText);
}

void TVNCConnection::ReleaseModifiers() {
    if (Connected())
        FSession->ReleaseModifiers();
}

void TVNCConnection::WishDesktopLayout(const TDesktopLayoutWish& Wish) {
    if (Connected())
        FEngine->WishDesktopLayout(Wish);
}

bool TVNCConnection::DesktopLayoutPending() const {
    return Connected() && FEngine->DesktopLayoutPending();
}

void TVNCConnection::SetLogFunc(std::function<void(const QString&)> Log) {
    FEngine->SetLogFunc(std::move(Log));
}

void TVNCConnection::SetClipboardSink(TClipboardSink* pSink) {
    FEngine->SetClipboardSink(pSink);
}

void TVNCConnection::SetKeyStateFunc(TKeyStateFunc KeyState) {
    FEngine->SetKeyStateFunc(std::move(KeyState));
}

// --- questions of an attempt ---

void TVNCConnection::AskOnGuiThread(const std::function<void()>& Ask) {
    if (QThread::currentThread() == thread()) {
        Ask();
        return;
    }
    const auto Cancelled = [this] { return FCancel && FCancel->load(); };
    if (Cancelled())
        return;
    QMetaObject::invokeMethod(
        this,
        [&] {
            if (!Cancelled())
                Ask();
        },
        Qt::BlockingQueuedConnection);
}

QString TVNCConnection::AskPassword() {
    const QString sHostPort = HostPortText();
    std::optional<QString> Answer;
    AskOnGuiThread([&] {
        if (std::optional<TVNCCredentials> Kept = FKeyringLogins.Recall(false)) {
            Answer = std::move(Kept->sPassword);
            return;
        }
        emit passwordRequested(sHostPort, &Answer);
        if (Answer)
            FKeyringLogins.NoteTyped({QString(), *Answer});
    });
    if (!Answer) {
        // Nothing to answer with: the attempt ends here.
        FPromptRefused.store(true);
        FEngine->Disconnect();
        return {};
    }
    if (FRememberPassword.load() && !Answer->isEmpty()) {
        std::lock_guard Lock(FPasswordLock);
        FReconnectPassword = *Answer;
    }
    return *Answer;
}

std::optional<TVNCCredentials> TVNCConnection::AskCredentials() {
    const QString sHostPort = HostPortText();
    std::optional<TVNCCredentials> Answer;
    AskOnGuiThread([&] {
        Answer = FKeyringLogins.Recall(true);
        if (Answer)
            return;
        emit credentialsRequested(sHostPort, &Answer);
        if (Answer)
            FKeyringLogins.NoteTyped(*Answer);
    });
    if (!Answer) {
        FPromptRefused.store(true);
        FEngine->Disconnect();
    }
    return Answer;
}

bool TVNCConnection::AskCertificate(const TCertificateInfo& Info) {
    bool bTrusted = false;
    AskOnGuiThread([&] { emit certificateRequested(Info, &bTrusted); });
    return bTrusted;
}

bool TVNCConnection::AskUnverifiedLogin() {
    const QString sHostPort = HostPortText();
    bool bSend = false;
    AskOnGuiThread([&] { emit unverifiedLoginRequested(sHostPort, &bSend); });
    return bSend;
}

// --- live preferences ---

void TVNCConnection::ApplyPreferences(const TLivePreferences& Preferences) {
    if (!Connected())
        return;
    TVNCProto& Engine = *FEngine;
    Engine.SetEncodingCopyRect(Preferences.bCopyRect);
    Engine.SetEncodingRRE(Preferences.bRRE);
    Engine.SetEncodingHextile(Preferences.bHextile);
    Engine.SetSharedCopyBuffer(Preferences.bSharedClipboard);
    Engine.SetEncodings();
    if (FFrameThread != nullptr)
        FFrameThread->iTargetFrameIntervalMS = TFrameTurns::IntervalMS(Preferences.iTargetFPS);

    const bool bChanging = FColourModeTimer->isActive();
    // With continuous updates the server's end marker tells when nothing
    // more comes in the old format; updates need not rest.
    if (!bChanging && Engine.ChangeColourModeAtPause(Preferences.bTrueColor))
        return;
    if (!bChanging && Engine.TrueColor() == Preferences.bTrueColor)
        return;
    FPendingTrueColor = Preferences.bTrueColor;
    if (bChanging)
        return; // the change under way takes the newest choice
    // Updates rest first: no new turn starts, and a step handed over before
    // the pause still runs. What the server sends meanwhile in the old
    // format is read in it when the change is made.
    if (FFrameThread != nullptr)
        FFrameThread->Pause();
    FColourModeTimer->start();
}

bool TVNCConnection::ColourModeChanging() const {
    return FColourModeTimer->isActive();
}

void TVNCConnection::FinishColourModeChange() {
    // The thread may have ended meanwhile (its object deletes itself).
    QPointer<TFrameUpdateThrd> Thrd(FFrameThread);
    struct TResumeOnExit {
        QPointer<TFrameUpdateThrd>& Thrd;
        ~TResumeOnExit() {
            if (Thrd) {
                Thrd->bRefresh = true;
                Thrd->Resume();
            }
        }
    } ResumeOnExit{Thrd};
    TVNCProto& Engine = *FEngine;
    if (!Connected() || Engine.TrueColor() == FPendingTrueColor)
        return;
    try {
        Engine.LogColourModeSwitch(FPendingTrueColor);
        // What arrived in the old format goes before the format changes
        // (read, where dropping it would break a compression stream; a broken
        // stream ends the connection on the next turn).
        Engine.DrainReceiveBuffer();
        Engine.SwitchColourMode(FPendingTrueColor);
    } catch (const std::exception& e) {
        // A write that failed has marked the connection: the next turn ends
        // it and says why.
        Engine.Log(QStringLiteral("Error: ") + QString::fromLocal8Bit(e.what()));
    }
}

void TVNCConnection::ApplyExtensions(const TProtocolExtensions& New) {
    if (!Connected())
        return;
    TVNCProto& Engine = *FEngine;
    const TProtocolExtensions Old = Engine.Extensions();
    // The clipboard was agreed with the server at connect; it stays as it is
    // until the next connection.
    TProtocolExtensions Extensions = New;
    Extensions.bExtendedClipboard = Old.bExtendedClipboard;
    if (Extensions == Old)
        return;
    // Nothing that has arrived is dropped: the engine reads every encoding
    // announced on this connection until it ends, so whatever the server
    // sends before it has read the new list, compression streams included,
    // is read as it was meant. Then the whole screen again, in what is
    // announced now.
    Engine.SetExtensions(Extensions);
    Engine.SetEncodings();
    if (FFrameThread != nullptr)
        FFrameThread->bRefresh = true;
}
