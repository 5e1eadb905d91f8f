#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QImage>
#include <QObject>
#include <QString>

#include "pacing/FrameUpdateThrd.h"
#include "protocol/ClipboardSink.h"
#include "protocol/CursorShape.h"
#include "protocol/DesktopLayout.h"
#include "protocol/Encryption.h"
#include "protocol/ProtocolExtensions.h"
#include "protocol/VNCTypes.h"
#include "protocol/ViewTarget.h"
#include "session/LoginKeyring.h"
#include "session/ReconnectController.h"
#include "session/VNCSession.h"

class QTimer;
class TByteSource;
class TCallerListener;
class TVNCProto;
class TViewTarget;

// How the last connection, or attempt at one, ended.
enum class TConnectionEnd {
    None,      // connected, or nothing tried yet
    Cancelled, // the user called the attempt off: the connecting dialog, a prompt, the tunnel
    Failed,    // the attempt failed: refused, unreachable, authentication, the tunnel
    Lost,      // an open connection ended by itself: the server closed it, or it broke
    Closed,    // the user disconnected
};

// The preferences a live connection takes at once.
struct TLivePreferences {
    bool bCopyRect = true;
    bool bRRE = true;
    bool bHextile = true;
    bool bSharedClipboard = true;
    bool bTrueColor = true;
    int iTargetFPS = 20;
};

// One viewer window's connection to a VNC server: the protocol engine and
// the session that drives it, connecting on a thread of its own with
// cancel, the questions an attempt asks (password, user name, certificate,
// a login the server's identity does not cover), how the connection ended,
// the password kept for reconnecting, the logins kept in the keyring
// (TKeyringLogins), and the preferences a live connection takes. The window and its dialogs talk to this
// object; the questions go to the window as signals, asked from the attempt's thread and answered on the GUI
// thread before the attempt goes on (or at once when asked there).
//
// GUI thread only, but for the prompts the attempt's thread raises.
class TVNCConnection : public QObject {
    Q_OBJECT
  public:
    // How long updates rest before the colour mode changes on a live
    // connection, so that what the server sent in the old format arrives
    // to be read in that format.
    static constexpr int kColourModeSettleMS = 500;

    explicit TVNCConnection(QObject* pParent = nullptr);
    ~TVNCConnection() override;
    TVNCConnection(const TVNCConnection&) = delete;
    TVNCConnection& operator=(const TVNCConnection&) = delete;

    // The protocol engine (the window's vncCli) and the session over it.
    TVNCProto& Engine() const { return *FEngine; }
    TVNCSession& Session() const { return *FSession; }

    // The server of the next Connect; a port outside 0 to 65535 keeps the
    // previous one.
    void SetServer(const QString& sHost, int iPort);
    QString Host() const;
    int Port() const;
    // "host:port" of the server, for captions and messages.
    QString HostPortText() const;
    bool Connected() const;

    // --- connecting ---
    struct TAttempt {
        TVNCSession::TOptions Options;
        // Mode, CA file and user name; the questions are this object's.
        TEncryption Encryption;
        // Used for this attempt only; empty: asked when the server wants one.
        QString sPassword;
        bool bSharedClipboard = true;
        // Keep the password of this attempt for reconnecting.
        bool bRememberPassword = false;
        // Answer the password question from the login keyring (SetLoginKeyring)
        // and keep a typed login there once the server took it.
        bool bKeyring = false;
    };
    // Ends any connection, then connects on a thread of its own.
    // WaitForAttempt runs on the calling thread while the attempt runs and
    // returns false to call it off (the "Connecting" dialog: attemptFinished
    // tells it to close). True when connected; otherwise End and EndText say
    // why.
    bool Connect(const TAttempt& Attempt, const std::function<bool()>& WaitForAttempt);
    // After Connect: the encodings, the pixel format and the release of the
    // modifiers (TVNCSession::Negotiate). Raises when the server went away
    // (the connection is closed and End is Failed then).
    void Negotiate();
    bool Connecting() const { return FConnecting; }
    TConnectionEnd End() const { return FEnd; }
    // Why: the server's reason, the tunnel's words or the cause, in plain
    // words; empty after a cancel.
    const QString& EndText() const { return FEndText; }
    // The password the last attempt that was asked to remember one used
    // (empty when none); cleared when remembering is off.
    QString ReconnectPassword() const;
    // Where logins are kept between runs (nullptr: nowhere); not owned, it
    // must outlive this object. Used by attempts that ask for it.
    void SetLoginKeyring(TLoginKeyring* pKeyring) { FKeyringLogins.SetKeyring(pKeyring); }
    // The back-off of reconnecting after a loss; its owner (the window)
    // shows the countdown and makes the attempts.
    TReconnectController& Reconnector() { return FReconnector; }

    // --- listening for servers that call (listen mode) ---
    // Listens on sAddress:iPort for servers that connect to the viewer
    // (sAddress empty: every address), ending any earlier listening. An
    // empty text when listening, else why not ("Port 5500 is in use: ...").
    // A server that calls while a connection is open or being made is
    // turned away (its connection closed); otherwise callerWaiting tells.
    QString Listen(const QString& sAddress, int iPort);
    void StopListening();
    bool Listening() const;
    // The port listened on; 0 when not listening.
    int ListeningPort() const;
    // A server has called and waits to be answered.
    bool CallerWaiting() const;
    // Answers the waiting caller as Connect answers a confirmed connect,
    // with the caller's connection instead of a new one and without a
    // tunnel: the server is then the caller's address and port. False when
    // no caller waits (End stays None then) or the attempt did not connect.
    bool ConnectCaller(const TAttempt& Attempt, const std::function<bool()>& WaitForAttempt);

    // --- updates ---
    // Starts the frame thread that keeps View up to date; the window keeps
    // the pointer it returns as its FrameUpd until frameThreadEnded.
    TFrameUpdateThrd* StartUpdates(TViewTarget* View, int iTargetFPS);
    TFrameUpdateThrd* FrameThread() const { return FFrameThread; }
    // Asks the frame thread to end (it notifies when it has).
    void StopUpdates();

    // --- ending ---
    // By the user: the frame thread is asked to end, the connection and
    // its tunnel close, End becomes Closed.
    void Disconnect();

    // --- what the window shows ---
    // The remote frame: what the last connection drew, kept after it ended;
    // null before the first one.
    const QImage* FrameImage() const;
    // A copy of the frame as it is now, for a screenshot; null when there
    // is none.
    QImage Screenshot() const;
    // The frame's size as the server gave it.
    int FrameWidth() const;
    int FrameHeight() const;
    QString DesktopName() const;
    // The server's pointer shape, once it sent one.
    const TCursorShape& CursorShape() const;
    // How the connection is protected (empty when unencrypted).
    QString EncryptionStatus() const;
    // Why the last attempt or connection failed, in the engine's words
    // (without the host), for the reconnect countdown.
    QString FailureCause() const;
    int64_t BytesSent() const;
    int64_t BytesReceived() const;
    int64_t FramesReceived() const;

    // --- what the window sends; nothing goes out while not connected ---
    // iExtraButtons: back at bit 0, forward at bit 1 (TVNCProto::PointerEvent).
    void SendPointer(uint8_t iButtons, int x, int y, uint8_t iExtraButtons = 0);
    void SendKey(uint16_t iKey, TShiftState Shift, char32_t KeyChar, bool bDown);
    // Keys go out with their scan codes (TVNCProto::RawKeysActive).
    bool RawKeysActive() const;
    // A QEMU Extended Key Event; false, with nothing sent, while raw keys
    // are not active (TVNCProto::RawKeyEvent).
    bool SendRawKey(bool bDown, uint32_t iKeysym, uint32_t iXtCode);
    // The server's lock keys (TVNCProto::ServerLockKeys), -1 when unknown.
    int ServerLockKeys() const;
    // The local clipboard's text (ClientCutText, when sharing is on).
    void SendClipboardText(const QString& sText);
    // Releases Shift, Ctrl and Alt, left and right, on the server.
    void ReleaseModifiers();
    // The size and screens the remote desktop should take; asked for while
    // the extensions' bResizeRemoteToWindow is on (TVNCProto::
    // WishDesktopLayout). Raises when the write fails.
    void WishDesktopLayout(const TDesktopLayoutWish& Wish);
    // A desktop size asked for is unanswered, or waits to be asked for.
    bool DesktopLayoutPending() const;

    // --- set once by the window ---
    void SetLogFunc(std::function<void(const QString&)> Log);
    // Where the server's clipboard text goes.
    void SetClipboardSink(TClipboardSink* pSink);
    // The local state of the lock and modifier keys, for key events.
    void SetKeyStateFunc(TKeyStateFunc KeyState);

    // --- live preferences ---
    // New encodings, clipboard sharing and frame rate apply at once; a new
    // colour mode after updates have rested (kColourModeSettleMS), then the
    // whole screen comes again. Raises when a write fails.
    void ApplyPreferences(const TLivePreferences& Preferences);
    // The extensions the next SetEncodings announces (the clipboard was
    // agreed at connect and stays); the whole screen comes again.
    void ApplyExtensions(const TProtocolExtensions& Extensions);
    // Whether a colour-mode change is waiting for updates to rest.
    bool ColourModeChanging() const;

  signals:
    // Asked on the GUI thread; the slot sets the answer before it returns.
    // An unset password or credentials, false or Refuse end the attempt.
    void passwordRequested(const QString& sHostPort, std::optional<QString>* pAnswer);
    void credentialsRequested(const QString& sHostPort, std::optional<TVNCCredentials>* pAnswer);
    void certificateRequested(const TCertificateInfo& Info, bool* pbTrusted);
    void unverifiedLoginRequested(const QString& sHostPort, bool* pbSend);
    // The login keyring cannot be used, said once; the prompts go on as
    // without it.
    void keyringProblem(const QString& sText);
    // The attempt's thread is done: the waiting dialog may close.
    void attemptFinished();
    // A server called while no connection is open or being made;
    // ConnectCaller answers it.
    void callerWaiting();
    // The frame thread ended (Sender is the one StartUpdates returned, or
    // one of an earlier connection); bLost: the connection ended by itself,
    // End and EndText say why, and the engine and the tunnel are closed.
    void frameThreadEnded(TFrameUpdateThrd* Sender, bool bLost);

  private:
    // Connect's work; with a Caller, the engine takes that connection
    // instead of opening one. Then SettleWaitingCaller.
    bool RunAttempt(const TAttempt& Attempt, const std::function<bool()>& WaitForAttempt,
                    std::unique_ptr<TByteSource> Caller);
    // The attempt itself.
    bool MakeAttempt(const TAttempt& Attempt, const std::function<bool()>& WaitForAttempt,
                     std::unique_ptr<TByteSource> Caller);
    // A server called: turned away while a connection is open, announced
    // when none is, left waiting while an attempt runs.
    void CallerArrived();
    // After an attempt: the caller that came meanwhile is turned away or
    // announced.
    void SettleWaitingCaller();
    // Runs Ask on the GUI thread for the attempt's thread, which waits; an
    // attempt called off meanwhile is asked nothing.
    void AskOnGuiThread(const std::function<void()>& Ask);
    QString AskPassword();
    std::optional<TVNCCredentials> AskCredentials();
    bool AskCertificate(const TCertificateInfo& Info);
    bool AskUnverifiedLogin();
    void NoteFailedAttempt();
    // The server as the login keyring knows it: "host:port", an IPv6
    // address in brackets.
    QString KeyringServer() const;
    void ThreadEnded(TFrameUpdateThrd* Sender);
    // Bytes have arrived: the frame thread reads them now (on the GUI thread).
    void ConsumeArrived();
    void FinishColourModeChange();

    std::unique_ptr<TVNCProto> FEngine;
    std::unique_ptr<TVNCSession> FSession;
    TFrameUpdateThrd* FFrameThread = nullptr;
    // The thread asked to end by StopUpdates, whose end is no loss.
    TFrameUpdateThrd* FStopAsked = nullptr;
    bool FConnecting = false;
    // Counts the attempts, so that a notice of an old one is told apart.
    uint64_t FAttemptNumber = 0;
    std::shared_ptr<std::atomic<bool>> FCancel;
    // A question of the attempt was answered with "no".
    std::atomic<bool> FPromptRefused{false};
    TConnectionEnd FEnd = TConnectionEnd::None;
    QString FEndText;

    mutable std::mutex FPasswordLock;
    QString FReconnectPassword;
    std::atomic<bool> FRememberPassword{false};
    TKeyringLogins FKeyringLogins;

    TReconnectController FReconnector;
    TCallerListener* FCallers = nullptr;
    QTimer* FColourModeTimer = nullptr;
    bool FPendingTrueColor = true;
    // A ConsumeArrived is posted and has not run yet.
    std::atomic<bool> FArrivalPosted{false};
};
