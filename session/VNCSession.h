#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "pacing/FrameTurns.h"
#include "protocol/ProtocolExtensions.h"
#include "session/SshTunnel.h"

class TFrameUpdateThrd;
class TVNCProto;
class TViewTarget;

// One viewer program's use of a connection to a VNC server, on a protocol
// object the program owns: it opens the connection with the chosen
// encodings, negotiates (SetEncodings, then SetPixelFormat in the chosen
// colour mode, then, for a program that forwards the keyboard, the release
// of every modifier key), and keeps the update cycle going, either on frame
// threads (the main window) or turn by turn on the caller's thread (the
// snapshot tool).
//
// Every call, and every step a frame thread hands over, runs on the thread
// that owns the protocol object.
class TVNCSession {
  public:
    struct TOptions {
        bool bCopyRect = false;
        bool bRRE = false;
        bool bHextile = false;
        bool bTrueColor = true;
        // Release Shift, Ctrl and Alt, left and right, right after the pixel
        // format, so that none stays held on the server from before.
        bool bReleaseModifiers = true;
        // The opt-in extensions (all off by default).
        TProtocolExtensions Extensions;

        // Reach the server through an SSH tunnel from this gateway (--via);
        // bViaBatchMode keeps ssh from asking anything.
        std::optional<TSshGateway> Via{};
        bool bViaBatchMode = false;
    };

    explicit TVNCSession(TVNCProto& Cli);
    // Ends every frame thread of the session still running, without running
    // the steps they have pending, so that none can reach the protocol object
    // or a view once they are gone. Their OnFrameThreadEnded comes first.
    ~TVNCSession();
    TVNCSession(const TVNCSession&) = delete;
    TVNCSession& operator=(const TVNCSession&) = delete;

    TVNCProto& Cli() const { return FCli; }
    // The options of the last Connect.
    const TOptions& Options() const { return FOptions; }

    // Hands the encodings to the protocol object and opens the connection
    // (an empty sHost and an iPort of -1 keep the host and port already set
    // there). True when the handshake, the security step and ServerInit
    // succeeded. The turns of Turn start again with a full request.
    //
    // With Options.Via, an SSH tunnel to the host and port is opened first
    // (cancellable through the transport's cancel flag) and the connection
    // goes through it; the protocol object keeps the host and port as given.
    // The tunnel of an earlier Connect ends first.
    bool Connect(const QString& sHost, int iPort, const TOptions& Options);
    // Why the tunnel of the last Connect could not be opened, in ssh's own
    // words; empty when there was none to open, it opened, or the attempt
    // was cancelled.
    const QString& TunnelError() const { return FTunnelError; }
    // Whether the last Connect ended while it waited for its tunnel, by the
    // transport's cancel flag (nothing to report then).
    bool TunnelCancelled() const { return FTunnelCancelled; }
    // Ends the tunnel of the current connection, if there is one; for a
    // disconnect (the destructor ends it too).
    void EndTunnel();
    // After a successful Connect: the colour mode, SetEncodings,
    // SetPixelFormat and, when the options ask for it, ReleaseModifiers.
    // False when the connection was closed before SetEncodings or
    // SetPixelFormat could go out; nothing further is sent then. A failed
    // write raises.
    bool Negotiate();
    // KeyEvent releases of Shift_L, Shift_R, Control_L, Control_R, Alt_L and
    // Alt_R, in this order; nothing is sent while not connected.
    void ReleaseModifiers();

    // --- the update cycle on a frame thread ---
    // Moves the connection's I/O to background threads of the transport,
    // then creates and starts a frame thread that repaints DrawPanel every turn,
    // with turns of 1000 div iTargetFPS milliseconds. The thread frees itself
    // once it has ended and OnFrameThreadEnded has been called. Asking it to
    // end is up to the caller (TFrameUpdateThrd::Terminate).
    TFrameUpdateThrd* StartFrameThread(TViewTarget* DrawPanel, int iTargetFPS);
    // Ends every frame thread still alive at once, without running the
    // steps they have pending (TFrameUpdateThrd::TerminateAndWait): after it
    // no step of theirs can reach the protocol object. Their
    // OnFrameThreadEnded comes first.
    void EndFrameThreadsNow();
    // Called on the owner's thread when a frame thread of this session has
    // ended, also one of an earlier connection.
    std::function<void(TFrameUpdateThrd*)> OnFrameThreadEnded;

    // --- the update cycle on the caller's thread ---
    struct TTurn {
        bool bIncremental = false;
        // What UpdateFrameBuffer returned.
        bool bOk = false;
    };
    // The update of one turn: a request for the whole frame buffer on the
    // first turn after Connect, for the changes on every later one, and the
    // reading of every server message that has arrived. Sleeping out the
    // turn is up to the caller.
    TTurn Turn();

  private:
    void FrameThreadEnded(TFrameUpdateThrd* Thrd);

    TVNCProto& FCli;
    TOptions FOptions;
    TFrameTurns FTurns;
    // Every frame thread started here and not yet ended: the current one and
    // those of earlier connections that were asked to end but have not yet
    // notified.
    std::vector<TFrameUpdateThrd*> FLiveThreads;

    bool ConnectThroughTunnel(const QString& sHost, int iPort);
    std::unique_ptr<TSshTunnel> FTunnel;
    QString FTunnelError;
    bool FTunnelCancelled = false;
};
