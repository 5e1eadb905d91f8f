// Reading the command line of velkvnc-snapshot.
#include "tools/snapshot/SnapshotArgs.h"

#include <charconv>
#include <optional>

#include <QFile>

#include "protocol/Encodings.h"

namespace {

// A whole number of plain decimal digits within [iMin, iMax].
std::optional<int> ParseCount(std::string_view s, int iMin, int iMax) {
    // Nine digits stay at or below 999999999, which fits a 32-bit int, and leave room for the
    // largest limit used here, 1000000.
    if (s.empty() || s.size() > 9)
        return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9')
            return std::nullopt;
    int iValue = 0;
    const auto [pEnd, Error] = std::from_chars(s.data(), s.data() + s.size(), iValue);
    if (Error != std::errc() || pEnd != s.data() + s.size() || iValue < iMin || iValue > iMax)
        return std::nullopt;
    return iValue;
}

// Starts from a fresh choice each time and copies every field over, so a repeated --encodings
// replaces the earlier list instead of adding to it. An empty error text means success; on failure
// the options are overwritten as well, but the caller then refuses the command line.
bool ParseEncodings(std::string_view sList, TSnapshotOptions& Options, std::string& sError) {
    TEncodingChoice Choice;
    sError = ParseEncodingList(sList, Choice);
    Options.bHextile = Choice.bHextile;
    Options.bRRE = Choice.bRRE;
    Options.bCopyRect = Choice.bCopyRect;
    Options.Extensions = Choice.Extensions;
    return sError.empty();
}

} // namespace

// Goes through the arguments once, storing options as they are read and collecting operands, which
// are counted and parsed only after the loop. A bad option is therefore reported before a missing
// or malformed operand. Each refusal ends the parse, so the user sees the first problem only.
TSnapshotArgs::TResult TSnapshotArgs::Parse(const std::vector<std::string>& vArgs) {
    TResult Result;
    TSnapshotOptions& Options = Result.Options;
    // Returns a copy of Result, so a refused parse still carries the options read up to that
    // point. Callers have to look at Action before using them.
    const auto Refuse = [&Result](std::string sWhy) {
        Result.Action = TAction::UsageError;
        Result.sError = std::move(sWhy);
        return Result;
    };

    std::vector<std::string> vOperands;
    bool bOptionsEnded = false;
    for (size_t i = 0; i < vArgs.size(); ++i) {
        const std::string& sArg = vArgs[i];
        // A lone "-" and an empty argument count as operands. After "--" everything does, which is
        // how an output name such as "-x.png" can be given.
        if (bOptionsEnded || sArg.size() < 2 || sArg[0] != '-') {
            vOperands.push_back(sArg);
            continue;
        }
        if (sArg == "--") {
            bOptionsEnded = true;
            continue;
        }
        // Returns at once, without looking at what follows or needing any operands: "--help
        // --bogus" shows the help, while "--bogus --help" is a usage error.
        if (sArg == "--help" || sArg == "-h")
            return {TAction::Help, Options, {}};

        std::string sName = sArg;
        std::optional<std::string> Value;
        // Splits at the first '=' only, so "--encodings=jpeg=5" gives the value "jpeg=5".
        // "--user=" yields a value that is present but empty, which is different from no value at
        // all and does not make the next argument be taken.
        if (const size_t iEquals = sArg.find('='); iEquals != std::string::npos) {
            sName = sArg.substr(0, iEquals);
            Value = sArg.substr(iEquals + 1);
        }

        // The switches are handled before any value is fetched from the next argument, so Value
        // can be set here only by the "=" form, and that is refused.
        if (sName == "--password-stdin") {
            if (Value)
                return Refuse("--password-stdin takes no value");
            Options.bPasswordStdin = true;
            continue;
        }
        if (sName == "--allow-unverified") {
            if (Value)
                return Refuse("--allow-unverified takes no value");
            Options.bAllowUnverified = true;
            continue;
        }
        if (sName == "--stats") {
            if (Value)
                return Refuse("--stats takes no value");
            Options.bStats = true;
            continue;
        }
        // Refused by name ahead of the unknown-option check, so the user is pointed to the right
        // option. The message is fixed text and does not repeat a password given as
        // "--password=...".
        if (sName == "--password" || sName == "-p")
            return Refuse("a password is never taken from the command line; use --password-stdin");
        // Checked before a value is fetched, so a misspelt last option is called unknown rather
        // than said to need a value. The chain below relies on this list: its final else takes
        // whatever is left as --timeout, so a new option with a value needs both an entry here and
        // a branch there.
        if (sName != "--colour-mode" && sName != "--encodings" && sName != "--frames" && sName != "--fps" &&
            sName != "--timeout" && sName != "--via" && sName != "--encryption" && sName != "--ca" &&
            sName != "--accept-fingerprint" && sName != "--user")
            return Refuse("unknown option '" + sName + "'");
        // The next argument is taken whatever it looks like, even with a leading dash: "--frames
        // --stats" tries to read "--stats" as the count and is refused. Advancing i keeps the
        // value from being read again as an option or operand.
        if (!Value) {
            if (i + 1 >= vArgs.size())
                return Refuse(sName + " needs a value");
            Value = vArgs[++i];
        }

        // SSH tunnel.
        if (sName == "--via") {
            std::string sError;
            Options.Via = TSshGateway::Parse(*Value, &sError);
            if (!Options.Via)
                return Refuse("bad --via '" + *Value + "': " + sError);
            continue;
        }

        if (sName == "--colour-mode") {
            if (*Value == "true")
                Options.bTrueColor = true;
            else if (*Value == "256")
                Options.bTrueColor = false;
            else
                return Refuse("--colour-mode must be 'true' or '256'");
        } else if (sName == "--encodings") {
            std::string sError;
            if (!ParseEncodings(*Value, Options, sError))
                return Refuse(sError);
        } else if (sName == "--encryption") {
            const auto Mode = ParseEncryptionMode(QString::fromStdString(*Value));
            if (!Mode)
                return Refuse("--encryption must be 'off', 'prefer', 'require' or 'verified'");
            Options.Encryption = *Mode;
        } else if (sName == "--ca") {
            // An empty name would look the same as the option not being given, since sCAFile is
            // empty by default.
            if (Value->empty())
                return Refuse("--ca needs a file name");
            Options.sCAFile = *Value;
        } else if (sName == "--accept-fingerprint") {
            // The normalised form is what gets stored, because the session compares it with the
            // server's fingerprint by plain string equality. An empty result means the text was
            // not a fingerprint; it must not be kept, as empty also stands for no fingerprint
            // given.
            Options.sAcceptFingerprint = NormaliseFingerprint(*Value);
            if (Options.sAcceptFingerprint.empty())
                return Refuse("--accept-fingerprint must be a SHA-256 fingerprint: 32 hex bytes, ':' between "
                              "pairs allowed");
        } else if (sName == "--user") {
            // Accepted unchecked; an empty name has the same effect as leaving the option out, and
            // the session then reports a missing user name if the server asks for one.
            Options.sUser = *Value;
        } else if (sName == "--frames") {
            const auto Frames = ParseCount(*Value, 1, kMaxFrames);
            if (!Frames)
                return Refuse("--frames must be a whole number from 1 to " + std::to_string(kMaxFrames));
            Options.iFrames = *Frames;
        } else if (sName == "--fps") {
            const auto FPS = ParseCount(*Value, 1, kMaxFPS);
            if (!FPS)
                return Refuse("--fps must be a whole number from 1 to " + std::to_string(kMaxFPS));
            Options.iFPS = *FPS;
        } else {
            // Only --timeout is left here. The upper limit also matters to the session, which
            // multiplies the seconds by 1000 in int: 86400 becomes 86400000, well within 32 bits.
            const auto Seconds = ParseCount(*Value, 1, kMaxTimeoutSeconds);
            if (!Seconds)
                return Refuse("--timeout must be a whole number of seconds from 1 to " +
                              std::to_string(kMaxTimeoutSeconds));
            Options.iTimeoutSeconds = *Seconds;
        }
    }

    if (vOperands.size() < 2)
        return Refuse(vOperands.empty() ? "SERVER and OUTPUT are missing" : "OUTPUT is missing");
    // Names the first surplus operand, as when an unquoted file name with a space was split by the
    // shell.
    if (vOperands.size() > 2)
        return Refuse("unexpected argument '" + vOperands[2] + "'");

    std::string sError;
    const auto Server = TServerAddress::Parse(vOperands[0], &sError);
    if (!Server)
        return Refuse("bad SERVER '" + vOperands[0] + "': " + sError);
    Options.Server = *Server;

    // The name is kept as the bytes given and decoded here only to find the format; SaveFrame
    // decodes it again in the same way. Settling the format now means an unsupported extension is
    // refused before any connection is made.
    Options.sOutput = vOperands[1];
    const auto Format = TImageFileWriter::FormatFromFileName(QFile::decodeName(Options.sOutput.c_str()));
    if (!Format)
        return Refuse("OUTPUT must end in .png, .bmp, .jpg, .jpeg or .gif");
    Options.Format = *Format;

    // The only place that sets Run. Result starts out as UsageError, so a path that ends early
    // cannot be mistaken for a command line that is ready to use.
    Result.Action = TAction::Run;
    return Result;
}

// The limits and defaults in this text are written out by hand, such as 1 to 50 for --fps and 30
// for --timeout. A change to the constants of TSnapshotArgs or the defaults of TSnapshotOptions
// has to be repeated here.
std::string TSnapshotArgs::UsageText(std::string_view sProgram) {
    std::string s = "Usage: ";
    s += sProgram;
    s += " [OPTIONS] SERVER OUTPUT\n"
         "\n"
         "Connects to a VNC server, reads the remote screen and saves it as a picture.\n"
         "\n"
         "SERVER   host          port 5900\n"
         "         host:N        display N (0 to 99), port 5900+N\n"
         "         host::PORT    port PORT\n"
         "         an IPv6 address goes in brackets: [::1], [::1]:1, [::1]::5901\n"
         "OUTPUT   picture file; its extension picks the format: .png, .bmp, .jpg/.jpeg, .gif\n"
         "\n"
         "Options:\n"
         "  --password-stdin        read the password from the first line of standard input\n"
         "                          (a password is never taken from the command line)\n"
         "  --colour-mode true|256  pixel format to ask for (default true)\n"
         "  --encodings LIST        comma-separated subset of hextile,rre,copyrect\n"
         "                          (default all three; Raw is always accepted), and of the\n"
         "                          extensions zrle, tight, jpeg=Q (Tight's JPEG quality 0-9),\n"
         "                          cursor, resize, buttons, name (default none)\n"
         "  --encryption MODE       off (default), prefer or require: VeNCrypt over TLS;\n"
         "                          verified: only a server whose certificate verifies\n"
         "                          (or is the one --accept-fingerprint names)\n"
         "  --ca FILE               trust the certificate authorities in FILE (PEM) too\n"
         "  --accept-fingerprint FP trust the server certificate (or RSA-AES key) with this\n"
         "                          SHA-256 fingerprint even when it cannot be verified\n"
         "  --user NAME             user name for servers that ask for one (VeNCrypt Plain,\n"
         "                          Apple Remote Desktop, RSA-AES, MS-Logon II)\n"
         "  --allow-unverified      send the user name and password to a server that offers\n"
         "                          Plain only over anonymous TLS, which does not prove who\n"
         "                          the server is (anyone in the middle can read them)\n"
         "  --frames N              save after N screen updates have been read (default 1)\n"
         "  --fps N                 update requests per second, 1 to 50 (default 50)\n"
         "  --timeout SECONDS       give up after this long (default 30)\n"
         "  --via [USER@]GATEWAY[:PORT]\n"
         "                          reach SERVER through an SSH tunnel from GATEWAY (OpenSSH's\n"
         "                          ssh in batch mode: keys or an agent, a known host key;\n"
         "                          SERVER is named as GATEWAY sees it)\n"
         "  --stats                 at the end, print the bytes and screen updates received\n"
         "                          on standard error\n"
         "  --help                  show this text\n"
         "\n"
         "Exit status: 0 when the file was written; 1 when the connection, the\n"
         "authentication, an update or the file failed, or time ran out; 2 on a usage error.\n";
    return s;
}
