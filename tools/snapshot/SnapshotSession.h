#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "tools/snapshot/SnapshotArgs.h"

class TVNCProto;
class TVNCSession;

// One run of the snapshot tool: connect, negotiate, drive the update cycle
// the way the viewer's frame thread does (a full request, then one
// incremental request per turn, sleeping out the rest of each frame
// interval) until enough FramebufferUpdate messages have been read in full,
// then save the frame.
//
// Single-threaded: every call into the protocol object happens on the
// thread that calls Run.
class TSnapshotSession {
  public:
    // Exit codes of the tool.
    static constexpr int kExitSaved = 0;
    static constexpr int kExitFailed = 1;
    static constexpr int kExitUsage = 2;
    // Longest reason line; server texts beyond it are cut.
    static constexpr int kMaxReasonLength = 300;

    struct TOutcome {
        int iExitCode = kExitFailed;
        // One line saying why the run failed; empty on success.
        std::string sReason;
        // What the connection received: bytes after the handshake's start
        // and FramebufferUpdate messages read in full.
        int64_t iBytesReceived = 0;
        int64_t iFramesReceived = 0;
    };

    // Gives the password when the server asks for one; nothing when there is
    // none to give (the attempt is then abandoned).
    using TPasswordSource = std::function<std::optional<QString>()>;

    TSnapshotSession(TSnapshotOptions Options, TPasswordSource ReadPassword);

    // Runs once and tells how it went.
    TOutcome Run();

    // Called right before the picture file is written, for a caller that has
    // to stop a watchdog before files are touched.
    std::function<void()> OnBeforeSave;

    // sText on one line: control characters (C0, DEL, C1) become '?', and
    // the text is cut at kMaxReasonLength characters. For server texts that
    // go to a terminal.
    static std::string OneLine(const QString& sText);

  private:
    using TClock = std::chrono::steady_clock;

    bool ConnectAndNegotiate(TVNCSession& Session, TOutcome& Outcome);
    bool DriveUpdates(TVNCSession& Session, TOutcome& Outcome);
    bool SaveFrame(TVNCProto& Vnc, TOutcome& Outcome);
    std::string FramesSoFar(const TVNCProto& Vnc) const;

    TSnapshotOptions FOptions;
    TPasswordSource FReadPassword;
    TClock::time_point FDeadline;
    // What the password callback saw during Connect.
    bool bPasswordAsked = false;
    bool bPasswordMissing = false;
    // A login needed a user name and --user gave none.
    bool bUserNameMissing = false;
    // The certificate check refused this certificate.
    bool bCertificateRefused = false;
    TCertificateInfo FRefusedCertificate;
    // A Plain login over anonymous TLS was not allowed.
    bool bUnverifiedLoginRefused = false;
};
