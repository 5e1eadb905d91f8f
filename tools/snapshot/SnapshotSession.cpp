// One run of the snapshot tool: connection, update cycle, picture file.
#include "tools/snapshot/SnapshotSession.h"

#include <algorithm>
#include <exception>
#include <thread>

#include <QFile>
#include <QImage>

#include "imaging/ImageFileWriter.h"
#include "pacing/FrameTurns.h"
#include "protocol/VNCProto.h"
#include "session/VNCSession.h"

namespace {

// No clipboard here: received cut text is only kept in the protocol object.
class TDiscardingClipboard : public TClipboardSink {
  public:
    void SetClipboardText(const QString&) override {}
};

std::string Plural(int64_t iCount, const char* sWord) {
    return std::to_string(iCount) + " " + sWord + (iCount == 1 ? "" : "s");
}

// Why the connection failed, in the protocol object's plain words (first
// letter lowered to fit the sentence), or sFallback when it has none.
std::string Cause(const TVNCProto& Vnc, const char* sFallback) {
    QString sWhy = Vnc.FailureReason();
    if (sWhy.isEmpty())
        return sFallback;
    if (sWhy.size() > 1 && sWhy[1].isLower())
        sWhy[0] = sWhy[0].toLower();
    return TSnapshotSession::OneLine(sWhy);
}

} // namespace

TSnapshotSession::TSnapshotSession(TSnapshotOptions Options, TPasswordSource ReadPassword)
    : FOptions(std::move(Options)), FReadPassword(std::move(ReadPassword)) {}

std::string TSnapshotSession::OneLine(const QString& sText) {
    QString sLine;
    sLine.reserve(std::min<qsizetype>(sText.size(), kMaxReasonLength));
    for (QChar c : sText) {
        if (sLine.size() >= kMaxReasonLength)
            break;
        const char16_t u = c.unicode();
        const bool bControl = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        sLine.append(bControl ? QChar(u'?') : c);
    }
    return sLine.toStdString();
}

TSnapshotSession::TOutcome TSnapshotSession::Run() {
    TOutcome Outcome;
    FDeadline = TClock::now() + std::chrono::seconds(FOptions.iTimeoutSeconds);
    bPasswordAsked = false;
    bPasswordMissing = false;
    bCertificateRefused = false;
    bUserNameMissing = false;

    TVNCProto Vnc;
    TDiscardingClipboard Clipboard;
    Vnc.SetClipboardSink(&Clipboard);
    TVNCSession Session(Vnc);
    try {
        if (ConnectAndNegotiate(Session, Outcome) && DriveUpdates(Session, Outcome) &&
            SaveFrame(Vnc, Outcome))
            Outcome = {kExitSaved, {}};
    } catch (const std::exception& e) {
        // The negotiation messages let a failed write raise.
        Outcome = {kExitFailed, "the connection to " + FOptions.Server.Describe() + " failed: " + e.what()};
    }
    Outcome.iBytesReceived = Vnc.BytesReceived();
    Outcome.iFramesReceived = Vnc.FramesReceived();
    Vnc.Disconnect();
    return Outcome;
}

bool TSnapshotSession::ConnectAndNegotiate(TVNCSession& Session, TOutcome& Outcome) {
    TVNCProto& Vnc = Session.Cli();
    const std::string sServer = FOptions.Server.Describe();
    // The password comes from standard input, once, and only when asked for.
    const auto ReadPassword = [this, &Vnc]() -> std::optional<QString> {
        bPasswordAsked = true;
        std::optional<QString> Password;
        if (FOptions.bPasswordStdin && FReadPassword)
            Password = FReadPassword();
        if (!Password) {
            // Answering with an empty password would only earn a refusal
            // (and, from some servers, a lock-out): abandon the attempt.
            bPasswordMissing = true;
            Vnc.Disconnect();
        }
        return Password;
    };
    Vnc.SetAuthPasswordFunc([ReadPassword]() { return ReadPassword().value_or(QString()); });
    TEncryption Encryption;
    Encryption.Mode = FOptions.Encryption;
    Encryption.sCAFile = FOptions.sCAFile;
    Encryption.sUserName = QString::fromStdString(FOptions.sUser);
    // A login that needs a user name gets the one of --user; without it the
    // server would only answer "wrong user name or password".
    Encryption.GetCredentials = [this, &Vnc, ReadPassword]() -> std::optional<TVNCCredentials> {
        if (FOptions.sUser.empty()) {
            bUserNameMissing = true;
            Vnc.Disconnect();
            return std::nullopt;
        }
        std::optional<QString> Password = ReadPassword();
        if (!Password)
            return std::nullopt;
        return TVNCCredentials{QString::fromStdString(FOptions.sUser), *Password};
    };
    // Nobody to ask: only the fingerprint given on the command line is
    // trusted beyond what verifies.
    Encryption.CheckCertificate = [this](const TCertificateInfo& Info) {
        bCertificateRefused =
            FOptions.sAcceptFingerprint.empty() || Info.sFingerprint != FOptions.sAcceptFingerprint;
        if (bCertificateRefused)
            FRefusedCertificate = Info;
        return !bCertificateRefused;
    };
    // Nobody to ask either whether a login may go to a server that has not
    // shown who it is: only --allow-unverified says yes.
    Encryption.ConfirmUnverifiedLogin = [this] {
        bUnverifiedLoginRefused = !FOptions.bAllowUnverified;
        return FOptions.bAllowUnverified;
    };
    Vnc.SetEncryption(Encryption);
    // Every handshake read is bounded by the whole run's time.
    Vnc.SetHandshakeTimeoutMS(FOptions.iTimeoutSeconds * 1000);
    TVNCSession::TOptions Options;
    Options.bCopyRect = FOptions.bCopyRect;
    Options.bRRE = FOptions.bRRE;
    Options.bHextile = FOptions.bHextile;
    Options.Extensions = FOptions.Extensions;
    Options.bTrueColor = FOptions.bTrueColor;
    // Nothing is typed here: no key goes to the server, releases included.
    Options.bReleaseModifiers = false;
    // Nobody is there to answer ssh.
    Options.Via = FOptions.Via;
    Options.bViaBatchMode = true;

    if (!Session.Connect(QString::fromStdString(FOptions.Server.sHost), FOptions.Server.iPort, Options)) {
        const QString& sServerReason = Vnc.LastError();
        if (!Session.TunnelError().isEmpty())
            Outcome.sReason = "the SSH tunnel to " + sServer + " through " + FOptions.Via->Describe() +
                              " failed: " + OneLine(Session.TunnelError());
        else if (bCertificateRefused && FRefusedCertificate.bRsaKey)
            Outcome.sReason = "the RSA key of " + sServer + " is not known (" +
                              FRefusedCertificate.sProblems + "); " + FRefusedCertificate.sSubject +
                              ", SHA-256 fingerprint " + FRefusedCertificate.sFingerprint +
                              "; trust it with --accept-fingerprint";
        else if (bCertificateRefused)
            Outcome.sReason = "the certificate of " + sServer + " is not trusted (" +
                              FRefusedCertificate.sProblems + "); subject " +
                              OneLine(QString::fromStdString(FRefusedCertificate.sSubject)) +
                              ", SHA-256 fingerprint " + FRefusedCertificate.sFingerprint +
                              "; trust it with --ca or --accept-fingerprint";
        else if (bUnverifiedLoginRefused)
            Outcome.sReason = sServer +
                              " asks for a user name and password over encryption that does not verify the "
                              "server (anonymous TLS); nothing was sent (allow it with --allow-unverified)";
        else if (bUserNameMissing)
            Outcome.sReason = sServer +
                              " asks for a user name and password; give the user name with --user " +
                              "and the password on standard input with --password-stdin";
        else if (bPasswordMissing && !FOptions.bPasswordStdin)
            Outcome.sReason =
                sServer + " asks for a password; give it on standard input with --password-stdin";
        else if (bPasswordMissing)
            Outcome.sReason = sServer + " asks for a password, but standard input held none";
        else if (bPasswordAsked)
            Outcome.sReason = "authentication with " + sServer + " failed" +
                              (sServerReason.isEmpty() ? std::string() : ": " + OneLine(sServerReason));
        else if (!sServerReason.isEmpty())
            Outcome.sReason = sServer + " refused the connection: " + OneLine(sServerReason);
        else if (TClock::now() >= FDeadline)
            Outcome.sReason =
                "timed out after " + Plural(FOptions.iTimeoutSeconds, "second") + " connecting to " + sServer;
        else if (Vnc.BytesReceived() == 0)
            Outcome.sReason = "cannot connect to " + sServer + ": " + Cause(Vnc, "the server said nothing");
        else
            Outcome.sReason =
                "the handshake with " + sServer + " failed: " + Cause(Vnc, "the connection closed");
        return false;
    }

    if (!Session.Negotiate() || !Vnc.Connected()) {
        Outcome.sReason = "the connection to " + sServer + " closed right after the handshake";
        return false;
    }
    return true;
}

// The frame thread's turns, on this thread: a full request, then one
// incremental request per turn with the rest of each frame interval slept
// out. Replies arrive one turn behind the requests.
bool TSnapshotSession::DriveUpdates(TVNCSession& Session, TOutcome& Outcome) {
    TVNCProto& Vnc = Session.Cli();
    const std::string sServer = FOptions.Server.Describe();
    const auto Interval = std::chrono::milliseconds(TFrameTurns::IntervalMS(FOptions.iFPS));
    const auto Enough = [&] { return Vnc.FramesReceived() >= FOptions.iFrames; };

    for (;;) {
        const TClock::time_point tTurn = TClock::now();
        const TVNCSession::TTurn Turn = Session.Turn();
        // Frames read in full count even when the same turn then failed.
        if (Enough())
            return true;
        if (!Turn.bOk) {
            // A message cut short may leave its start unread; what remains
            // is of no use now, and only without it does the connection test
            // tell a closed peer from a stalled one.
            TTCPClient& Transport = Vnc.TCPClient();
            try {
                Transport.Skip(Transport.InputBufferSize());
            } catch (...) {
            }
            if (!Transport.Connected())
                Outcome.sReason = sServer + " closed the connection" + FramesSoFar(Vnc);
            else if (TClock::now() >= FDeadline)
                Outcome.sReason =
                    "timed out after " + Plural(FOptions.iTimeoutSeconds, "second") + FramesSoFar(Vnc);
            else
                Outcome.sReason = "an update from " + sServer +
                                  " could not be read: " + Cause(Vnc, "not understood") + FramesSoFar(Vnc);
            return false;
        }
        // The first incremental request follows the full one at once.
        if (Turn.bIncremental) {
            const TClock::time_point tWake = std::min(tTurn + Interval, FDeadline);
            std::this_thread::sleep_until(tWake);
        }
        if (TClock::now() >= FDeadline) {
            Outcome.sReason =
                "timed out after " + Plural(FOptions.iTimeoutSeconds, "second") + FramesSoFar(Vnc);
            return false;
        }
    }
}

bool TSnapshotSession::SaveFrame(TVNCProto& Vnc, TOutcome& Outcome) {
    if (OnBeforeSave)
        OnBeforeSave();
    const QString sFileName = QFile::decodeName(FOptions.sOutput.c_str());
    QString sError;
    if (!Vnc.FFrameBuf) {
        Outcome.sReason = "no frame to save";
        return false;
    }
    if (!TImageFileWriter::SaveToFile(Vnc.FFrameBuf->Image(), sFileName, FOptions.Format, &sError)) {
        Outcome.sReason = "cannot write " + OneLine(sFileName) + ": " + OneLine(sError);
        return false;
    }
    return true;
}

std::string TSnapshotSession::FramesSoFar(const TVNCProto& Vnc) const {
    return " (" + std::to_string(Vnc.FramesReceived()) + " of " + Plural(FOptions.iFrames, "frame") +
           " read)";
}
