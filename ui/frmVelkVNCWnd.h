#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QCursor>
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>

#include "session/VNCConnection.h"
#include "ui/MessageReport.h"
#include "ui/StartupOptions.h"

class QAction;
class QFileDialog;
class QPushButton;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QPainter;
class QScrollArea;
class QTimer;
class QToolButton;

class TViewport;
class TFrameUpdateThrd;
class TKeyTranslation;
class TKeyboardGrab;
class TMoreSettings;
class TRecentHosts;
class TReconnectController;
class TReflectionEffect;
class TScaledView;
class TSystemClipboardSink;
class TVNCProto;
class TVNCSession;
class TVNCRegSettings;
class QWheelEvent;
struct TCursorShape;

// The main window: owns the connection object, the preferences and the
// recent-hosts list, shows the remote view, forwards keyboard and mouse, and
// carries the toolbar commands.
//
// The class is split over several files by concern:
//   frmVelkVNCWnd.cpp         creation, destruction, connection control,
//                             password prompt
//   frmVelkVNCWndToolbar.cpp  the toolbar and its reflection
//   frmVelkVNCWndView.cpp     painting, mouse, keys, full-screen mode and bar
//   frmVelkVNCWndStatus.cpp   throughput figures, clipboard polling, screenshots
//   frmVelkVNCWndListen.cpp   listen mode: servers that call the viewer
//   frmVelkVNCWndFiles.cpp    saved connections (.vnc files)
//   frmVelkVNCWndGrab.cpp     the hold on the keyboard
//   frmVelkVNCWndResize.cpp   the remote desktop follows the view; the
//                             monitors full-screen mode covers
// Its look comes from the style sheet VelkVNCWnd.qss in the resources.
class TVelkVNCWnd : public QMainWindow {
    Q_OBJECT
  public:
    // The window's own creation (FormCreate): creates vncCli, regSettings and
    // RecentHosts, loads both, sets the caption and the pointer over the view.
    explicit TVelkVNCWnd(QWidget* parent = nullptr);
    // The same, with the settings file, the frame rate and view-only mode
    // of a command line; its connection is made by RunStartupOptions.
    explicit TVelkVNCWnd(const TStartupOptions& Startup, QWidget* parent = nullptr);
    // FormDestroy: ends a running frame thread, saves the recent hosts and
    // frees the owned objects.
    ~TVelkVNCWnd() override;

    // --- owned objects, reached by the dialogs through VelkVNCWnd ---
    std::unique_ptr<TVNCRegSettings> regSettings;
    // The protocol engine of the window's connection (which owns it).
    TVNCProto* vncCli = nullptr;
    // The running frame thread or null. Not owned: the thread deletes itself
    // when it has ended, and FrameUpdTerminate clears the pointer.
    TFrameUpdateThrd* FrameUpd = nullptr;
    std::unique_ptr<TRecentHosts> RecentHosts;
    // The preferences of the opt-in extensions, edited in the "More
    // Settings" dialog; loaded from the same file as regSettings.
    std::unique_ptr<TMoreSettings> moreSettings;

    // --- controls ---
    QFrame* tbrMain = nullptr;
    TReflectionEffect* fxToolbarReflection = nullptr;
    QToolButton* cmdConnect = nullptr;
    QLabel* imgConnect = nullptr;
    QLabel* lblConnect = nullptr;
    QToolButton* cmdDisconnect = nullptr;
    QLabel* imgDisconnect = nullptr;
    QLabel* lblDisconnect = nullptr;
    QToolButton* cmdSettings = nullptr;
    QLabel* imgSettings = nullptr;
    QLabel* lblSettings = nullptr;
    QToolButton* cmdFullScreen = nullptr;
    QLabel* imgFullScreen = nullptr;
    QLabel* lblFullScreen = nullptr;
    QToolButton* cmdScreenshot = nullptr;
    QLabel* imgScreenshot = nullptr;
    QLabel* lbScreenshot = nullptr;
    QFrame* Rectangle1 = nullptr;
    QLabel* lblSendRate = nullptr;
    QLabel* lblSendBPS = nullptr;
    QFrame* Rectangle2 = nullptr;
    QLabel* lblRecvRate = nullptr;
    QLabel* lblRecvBPS = nullptr;
    QFrame* Rectangle3 = nullptr;
    QLabel* lblFrameRate = nullptr;
    QLabel* lblRecvFPS = nullptr;
    QWidget* layRightToolbar = nullptr;
    QToolButton* cmdAbout = nullptr;
    QLabel* imgAbout = nullptr;
    QLabel* lblAbout = nullptr;
    QScrollArea* sbxClient = nullptr;
    TViewport* pnlClient = nullptr;
    QFrame* pnlFullScreenBar = nullptr;
    QLabel* imgBackground = nullptr;
    QLabel* lblDesktop = nullptr;
    QToolButton* cmdMinimize = nullptr;
    QLabel* imgMinimize = nullptr;
    QToolButton* cmdRestore = nullptr;
    QLabel* imgRestore = nullptr;
    QToolButton* cmdClose = nullptr;
    QLabel* imgClose = nullptr;
    QTimer* tmrThroughput = nullptr;
    QTimer* tmrUglyPollClipboard = nullptr;
    QTimer* tmrShowFSPanel = nullptr;
    QTimer* tmrHideFSPanel = nullptr;
    QFileDialog* dlgSavePic = nullptr;

    // --- commands (frmVelkVNCWnd.cpp) ---
    void cmdConnectClick();
    // What the command line asks for once the window is shown: its notes
    // into the log, its problem in a message box, the user name of a
    // connection file into the password dialog, full-screen mode, then the
    // connection to its server (with its password, when it gave one). The
    // password is dropped from the window afterwards.
    void RunStartupOptions();
    // Nothing goes to the server from the keyboard, the pointer or the
    // clipboard.
    bool ViewOnly() const { return FStartup.bViewOnly; }
    void cmdDisconnectClick();
    void cmdSettingsClick();
    void cmdAboutClick();
    // The frame thread's termination notification, on the GUI thread;
    // bLost: the connection ended by itself.
    void FrameUpdTerminate(TFrameUpdateThrd* Sender, bool bLost = false);
    // The connection the window and its dialogs work through.
    TVNCConnection& Connection() const { return *FConnection; }
    // Applies the Cursor preference to the pointer over the view: 0 the
    // standard arrow (or the server's pointer shape, once the server sent
    // one), 1 a dot, 2 a crosshair, 3 none, 4 a pointing hand; any other
    // value leaves the pointer as it is.
    void ApplyCursorSetting();
    // The extensions a connection is made with: those of the command line
    // when it named encodings, else the preferences'.
    TProtocolExtensions ConnectionExtensions() const;
    // Wheel turns go to the server (the preference or the command line).
    bool SendWheel() const;
    // Whether the toolbar shows its reflection (only while disconnected;
    // frmVelkVNCWndToolbar.cpp).
    bool ToolbarReflectionOn() const;

    // --- remote view, input, full screen (frmVelkVNCWndView.cpp) ---
    // The pointer moved over the view (it went to the server from there):
    // the full-screen bar slides in near the top edge and out below it.
    void pnlClientMouseMove(double X, double Y);
    // The remote frame changed size: the view takes the frame's size.
    void pnlClientFrameResized();
    // Shows Shape as the pointer over the view from now on (unless the
    // Cursor preference asks for another pointer) until the disconnect.
    void ShowRemoteCursor(const TCursorShape& Shape);
    // Back to the preference's pointer: the server's shape belongs to the
    // connection that sent it, while it sends shapes.
    void ForgetRemoteCursor();
    void cmdFullScreenClick();
    void cmdMinimizeClick();
    void cmdRestoreClick();
    void cmdCloseClick();
    void tmrShowFSPanelTimer();
    void tmrHideFSPanelTimer();
    // Full-screen mode is exactly a window without a border.
    bool IsFullScreenMode() const;
    // Key notifications as the key table expects them: a Windows virtual-key
    // code, the character the key produced (or 0), the modifier set.

    // --- status, clipboard, screenshots (frmVelkVNCWndStatus.cpp) ---
    void tmrThroughputTimer();
    void tmrUglyPollClipboardTimer();
    void cmdScreenshotClick();
    // A byte rate for the toolbar: "512 B/s", "1.5 KB/s", "60 KB/s", "2.50 MB/s".
    static QString FormatByteRate(int n);

    // The samples of the previous throughput tick and the last clipboard text
    // handed to the server.
    int64_t iLastSent = 0;
    int64_t iLastRecv = 0;
    int64_t iLastFrames = 0;
    QString sLastClipboardText;
    // The clipboard's text as last read, and whether the clipboard changed
    // since: a big selection of another program costs a transfer per read,
    // so the poll reads it again only after a change.
    QString FClipboardText;
    bool FClipboardStale = true;

    // Where failure texts go instead of the message box, when set (tests).
    TMessageHook ShowMessageHook;

    // --- the log (frmVelkVNCWndLog.cpp) ---
    // The toolbar's context menu and its item that shows the log window.
    QMenu* mnuToolbar = nullptr;
    QAction* itmLogWindow = nullptr;
    // Shows the log window in front (Ctrl+Alt+Shift+L, or the toolbar's
    // context menu).
    void ShowLogWindow();
    // One line for the log window and, with --verbose, for standard error;
    // control characters become '?'. From any thread: a line from another
    // thread is handed to the window's thread.
    void LogLine(const QString& sMsg);
    // Whether a key press is the log window's shortcut, Ctrl+Alt+Shift+L,
    // which is kept from the server.
    static bool IsLogWindowShortcut(const QKeyEvent& Event);
    // --- opt-in comforts (frmVelkVNCWndComfort.cpp) ---
    // The toolbar context menu's checkable items.
    QAction* mnuViewOnly = nullptr;
    QAction* mnuScaleToFit = nullptr;
    // Switches view-only mode while the window runs. Turning it on first
    // lets go of the modifier keys held on the server.
    void SetViewOnly(bool bOn);
    // The frame drawn scaled to fit the view, keeping its aspect ratio.
    bool ScaleToFit() const;
    void SetScaleToFit(bool bOn);
    // The connection's reconnect back-off: a connection the server ended is
    // tried again while the Reconnect preference (or --reconnect) is on; the
    // status bar counts down and cmdCancelReconnect stops it.
    TReconnectController* Reconnector = nullptr;
    QPushButton* cmdCancelReconnect = nullptr;
    void CancelReconnect();

    // --- keyboard grab (frmVelkVNCWndGrab.cpp) ---
    // The toolbar context menu's checkable "Grab Keyboard" (Ctrl+Alt+Shift+G):
    // the keyboard is held in a window too, not only in full-screen mode.
    QAction* mnuGrabKeyboard = nullptr;
    // "Keyboard grabbed" in the status bar while a window holds the keyboard.
    QLabel* lblKeyboardGrab = nullptr;
    void SetWindowedGrab(bool bOn);
    bool WindowedGrab() const { return FWindowedGrab; }
    // Whether the window holds the keyboard now.
    bool KeyboardGrabbed() const;
    // Takes or lets go of the keyboard as the window's state asks: held in
    // full-screen mode (and in a window with the windowed grab on) while the
    // window is shown, active and not minimised. Letting go releases on the
    // server the keys held there.
    void UpdateKeyboardGrab();
    // --- the remote desktop's size and full screen's monitors
    // (frmVelkVNCWndResize.cpp) ---
    // How long the view's size rests before the remote desktop is asked to
    // take it.
    static constexpr int kRemoteResizeSettleMS = 500;
    QTimer* tmrRemoteResize = nullptr;
    // The remote desktop takes the view's size (the preference or
    // --remote-resize).
    bool ResizeRemoteToWindow() const;
    // Full-screen mode spans every monitor (the preference or --all-monitors).
    bool FullScreenOnAllMonitors() const;
    // What full-screen mode covers: the window's monitor, or the bounding
    // box of all monitors.
    QRect FullScreenArea() const;
    // The view's size without scroll bars and, in full-screen mode over
    // several monitors, each monitor's part of it.
    TDesktopLayoutWish ViewLayoutWish() const;

    // --- listen mode (frmVelkVNCWndListen.cpp) ---
    static constexpr int kDefaultListenPort = 5500;
    // The toolbar context menu's "Listen for a server…": asks for the port,
    // or, checked, stops listening.
    QAction* itmListen = nullptr;
    void itmListenClick();
    // Waits for servers that call on sAddress:iPort (sAddress empty: every
    // address); each is answered like a confirmed connect, one at a time.
    // An empty text when listening, else why not ("Port 5500 is in use:
    // ..."), for the caller to show.
    QString StartListening(const QString& sAddress, int iPort);
    void StopListening();

    // --- saved connections (frmVelkVNCWndFiles.cpp) ---
    // The toolbar context menu's "Save connection…": the server connected
    // to, or last connected to, and this run's options, to a .vnc file.
    QAction* itmSaveConnection = nullptr;
    void itmSaveConnectionClick();
    // Writes that file to sPath; an empty text when written, else why not.
    QString SaveConnectionFile(const QString& sPath);

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Saves the recent hosts while the window can still say that it failed.
    void closeEvent(QCloseEvent* event) override;

  private:
    static constexpr int kClientWidth = 706;
    static constexpr int kClientHeight = 474;

    // frmVelkVNCWnd.cpp
    void CreateTimers();
    void FormActivate();
    // frmVelkVNCWndLocks.cpp: the server's lock keys in the status bar, and
    // the lock keys that differ pressed on the server (on focus, and when
    // the server first tells them on a connection).
    void ShowServerLockKeys();
    void ForgetServerLockKeys();
    void SyncLockKeys();
    QLabel* lblLockKeys = nullptr;
    bool FLockKeysInStep = false;
    void FormResize();
    // Shows a failure text to the user: a plain message box with one OK
    // button, titled with the application's name.
    void ShowFailure(const QString& sText);
    // Runs a handler and reports what it raises (a failed write to the
    // connection), as a desktop framework's default error report would,
    // instead of letting it unwind through Qt's event dispatch.
    void RunGuarded(const std::function<void()>& Handler);
    // Asks a running frame thread to end; the pointer stays until its
    // notification arrives.
    void TerminateFrameThread();
    // The look of the Disconnected state: the view repainted without the
    // remote picture, the caption back to the application title, the
    // toolbar's reflection on.
    void ShowDisconnectedLook();
    // Steps 2 to 15 of a connect, to the server the connection was given;
    // the password, when not empty, is used instead of asking.
    // bCaller: the server that called is answered instead (listen mode):
    // no recent host is added, no reconnect follows, and a failure is told
    // in the status bar, as listening goes on.
    void ConnectConfirmed(const QString& sPassword, bool bCaller = false);
    // The encryption of the next connect: --encryption, else the preference
    // (the connection asks the user about certificates and logins).
    TEncryption EncryptionForConnect() const;
    // Runs the connection's attempt behind a "Connecting to …" dialog whose
    // Cancel ends it; the window stays live meanwhile. True when the
    // connection is open.
    bool ConnectInBackground(const TVNCConnection::TAttempt& Attempt, bool bCaller);
    // The connection ended without being asked to (the connection object
    // has closed it): show the disconnected look, say why, maybe reconnect.
    void ConnectionLost();
    // Shows why the connection ended in the status bar; an empty text
    // hides it.
    void ShowEndReason(const QString& sText);
    // Shows sText in the status bar for a while; then the bar shows again
    // what it showed before (the encryption of the session) or hides.
    void ShowNotice(const QString& sText);
    // "host:port" of vncCli, for messages.
    QString HostPortText() const;
    // The caption of the Connected state.
    QString ConnectedCaption() const;

    // frmVelkVNCWndToolbar.cpp
    void CreateToolbar(QWidget* pnlCentral);
    void SetToolbarReflection(bool bOn);
    // Places layRightToolbar at the toolbar's right edge.
    void LayoutToolbar();

    // frmVelkVNCWndLog.cpp
    void CreateToolbarMenu();
    // Writes the lines other threads handed over, then *pMsg (when given),
    // so that the log keeps the order in which things happened.
    void WriteLogLines(const QString* pMsg);
    // frmVelkVNCWndComfort.cpp
    void CreateComfortMenu();
    // Runs the window's own shortcut a key press makes, if any; true then,
    // and the key is not forwarded.
    bool RunComfortShortcut(const QKeyEvent& Event);
    // Whether a connection the server ends is tried again (read afresh, so
    // a changed preference counts from the next connect).
    bool ReconnectWanted() const;
    // After ConnectionLost: counts down to the next attempt.
    void StartReconnect(const QString& sWhy);
    void ReconnectAttempt();

    // frmVelkVNCWndGrab.cpp
    void CreateGrabMenu();
    void ShowKeyboardGrab();
    std::unique_ptr<TKeyboardGrab> FKeyboardGrab;
    bool FWindowedGrab = false;
    int FGrabRetries = 0;

    // frmVelkVNCWndView.cpp
    void CreateFullScreenBar(QWidget* pnlCentral);
    // Forwards a key event of the window or one of its children.
    void HandleKeyEvent(QKeyEvent& Event);
    // Sends a key press or release to the server; true when the event was a key event.
    bool ForwardKeyEvent(QEvent* event);

    // Answers the connection's questions with the window's dialogs.
    void ConnectPrompts();
    // Shows the connection's reconnect countdown and makes its attempts.
    void SetUpReconnect();
    // frmVelkVNCWndResize.cpp
    void SetUpRemoteResize();
    // The view's area changed size: the remote desktop follows once it rests.
    void ViewAreaResized();
    void tmrRemoteResizeTimer();
    // No scroll bars come and go while the remote desktop is being resized.
    void UpdateRemoteResizePending();
    // frmVelkVNCWndListen.cpp: the menu item and the answer to callers.
    void SetUpListening();
    void AnswerCaller();
    // "Listening on port N", with what became of the last call, if given.
    void ShowListening(const QString& sLastCall);
    // The open connection, or the last one, was a caller's.
    bool FCallerSession = false;
    // frmVelkVNCWndFiles.cpp: the menu item of saved connections.
    void SetUpConnectionFiles();

    // Outlives the connection, which asks it.
    std::unique_ptr<TLoginKeyring> FLoginKeyring;
    std::unique_ptr<TVNCConnection> FConnection;
    std::unique_ptr<TSystemClipboardSink> FClipboardSink;
    // A failure report is on screen.
    bool FReportingFailure = false;
    TStartupOptions FStartup;
    // Scale to fit of the view (a child of sbxClient).
    TScaledView* FScaledView = nullptr;
    // Reconnect: why the connection was lost, and whether an attempt is
    // running (its failures are not shown in a message box).
    QString FLostReason;
    bool FReconnectAttempt = false;
    // Where the window stood before full-screen mode, to go back to.
    QRect FNormalGeometry;
    // Log lines of other threads not yet written, oldest first.
    std::mutex FLogMutex;
    QStringList FPendingLogLines;
};

extern TVelkVNCWnd* VelkVNCWnd;
