#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/ImageFileWriter.h"
#include "protocol/Encryption.h"
#include "protocol/ProtocolExtensions.h"
#include "session/ServerAddress.h"
#include "session/SshTunnel.h"

// What one run of velkvnc-snapshot is asked to do.
struct TSnapshotOptions {
    TServerAddress Server;
    // The output file name as given (bytes of the local file-name encoding).
    std::string sOutput;
    TImageFileFormat Format = TImageFileFormat::PNG;
    // Read the password from the first line of standard input when the server
    // wants one.
    bool bPasswordStdin = false;
    bool bTrueColor = true;
    bool bHextile = true;
    bool bRRE = true;
    bool bCopyRect = true;
    // --encryption; the certificate checks of X.509 subtypes: extra trust
    // anchors (--ca) and one certificate to trust whatever it is
    // (--accept-fingerprint, SHA-256). Nothing is ever asked.
    TEncryptionMode Encryption = TEncryptionMode::Off;
    std::string sCAFile;
    std::string sAcceptFingerprint;
    // The user name of the Plain subtypes (--user).
    std::string sUser;
    // Send a Plain login over anonymous TLS (--allow-unverified).
    bool bAllowUnverified = false;
    // The opt-in extensions named in --encodings.
    TProtocolExtensions Extensions;
    // Save after this many FramebufferUpdate messages have been read in full.
    int iFrames = 1;
    // Turns of the update cycle per second.
    int iFPS = 50;
    // Bound of the whole run: connect, updates and all.
    int iTimeoutSeconds = 30;

    // Reach the server through an SSH tunnel from this gateway (--via).
    std::optional<TSshGateway> Via;
    // Print the bytes and updates received on standard error at the end.
    bool bStats = false;
};

// The command line of velkvnc-snapshot:
//
//   velkvnc-snapshot [OPTIONS] SERVER OUTPUT
//
// Options may come before, between or after the operands, as "--name value"
// or "--name=value"; "--" ends the options. A repeated option keeps its
// last value.
class TSnapshotArgs {
  public:
    static constexpr int kMaxFPS = 50;
    static constexpr int kMaxFrames = 1000000;
    static constexpr int kMaxTimeoutSeconds = 86400;

    enum class TAction { Run, Help, UsageError };
    struct TResult {
        TAction Action = TAction::UsageError;
        TSnapshotOptions Options;
        // Why the command line was refused (UsageError only).
        std::string sError;
    };

    // vArgs: the arguments after the program name.
    static TResult Parse(const std::vector<std::string>& vArgs);
    // The usage text, ending in a line feed.
    static std::string UsageText(std::string_view sProgram);
};
