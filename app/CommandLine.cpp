// Reading the viewer's command line.
#include "app/CommandLine.h"

#include <string>
#include <vector>

#include <QCommandLineParser>
#include <QFile>
#include <QFileDevice>
#include <QUrl>

#include "crypto/VncPasswordFile.h"
#include "platform/StdinPassword.h"
#include "protocol/Encodings.h"
#include "session/ServerAddress.h"
#include "settings/ConfigHome.h"
#include "settings/ConnectionFile.h"
#include "settings/RegSettings.h"

#ifndef VELK_PLAIN_VERSION
// Stands in only when the build defines no version of its own. A replacement has to be a string
// literal as well, since VersionText joins it to the program name at compile time.
#define VELK_PLAIN_VERSION "0.0.0"
#endif

namespace {

// --encodings for this run, in place of the preferences' encodings. An
// empty text when the list is good, else why not.
QString ParseEncodings(const QString& sList, TStartupOptions& Options) {
    TEncodingChoice Choice;
    const std::string sError = ParseEncodingList(sList.toStdString(), Choice);
    // Set even when the list turns out bad, so a caller has to drop these options when the
    // returned text is not empty: Parse refuses the command line, and ReadConnectionFile throws
    // its copy away. The flag also tells ApplyConnectionFile that the command line has already
    // chosen the encodings.
    Options.bEncodings = true;
    Options.bCopyRect = Choice.bCopyRect;
    Options.bRRE = Choice.bRRE;
    Options.bHextile = Choice.bHextile;
    Options.Extensions = Choice.Extensions;
    return QString::fromStdString(sError);
}

// --listen takes an optional [[ADDR:]PORT], which QCommandLineParser cannot
// express: the argument after it becomes its value ("--listen=5599") when it
// is not an option, else it gets an empty one.
QStringList JoinListenValue(const QStringList& vArgs) {
    QStringList vJoined;
    for (qsizetype i = 0; i < vArgs.size(); ++i) {
        const QString& sArg = vArgs[i];
        // Everything from "--" on is copied as it stands, so a later "--listen" stays a positional
        // argument instead of swallowing its neighbour.
        if (sArg == u"--") {
            vJoined << vArgs.mid(i);
            break;
        }
        // An argument already written as "--listen=5599" does not equal either spelling and passes
        // through unchanged.
        if (sArg != u"--listen" && sArg != u"-listen") {
            vJoined << sArg;
            continue;
        }
        // "--listen 5599" becomes "--listen=5599", while "--listen --verbose" becomes "--listen="
        // and leaves --verbose for the next round. The ++i below skips the value just taken;
        // without it the port would turn up a second time as a SERVER. A host name after --listen
        // is taken as its value too, and ParseListen then refuses it as a port.
        const bool bValue = i + 1 < vArgs.size() && !vArgs[i + 1].startsWith(u'-');
        vJoined << QStringLiteral("--listen=") + (bValue ? vArgs[++i] : QString());
    }
    return vJoined;
}

// [[ADDR:]PORT] of --listen into the options; an empty text when good, else
// why not. An IPv6 address goes in brackets.
QString ParseListen(const QString& sValue, TStartupOptions& Options) {
    Options.bListen = true;
    // An empty address stands for every address. It and the default port are set first, so a bare
    // --listen can return straight after them.
    Options.sListenAddress.clear();
    Options.iListenPort = TCommandLine::kDefaultListenPort;
    if (sValue.isEmpty())
        return {};
    const QString sBad = TCommandLine::tr("bad --listen '%1': ").arg(sValue);
    // Starts as the whole value and is cut down only when an address is split off. The check for a
    // missing address below relies on that difference.
    QString sPort = sValue;
    if (sValue.startsWith(u'[')) {
        // For "[::1]:5500" iClose is 4, the character at 5 must be the colon, the address is the
        // three characters from 1 on, and the port starts at 6.
        const qsizetype iClose = sValue.indexOf(u']');
        if (iClose < 0)
            return sBad + TCommandLine::tr("missing ']'");
        if (sValue.mid(iClose + 1, 1) != u":")
            return sBad + TCommandLine::tr("a port must follow the address, as in [::1]:5500");
        Options.sListenAddress = sValue.mid(1, iClose - 1);
        sPort = sValue.mid(iClose + 2);
    } else if (const qsizetype iColon = sValue.lastIndexOf(u':'); iColon >= 0) {
        Options.sListenAddress = sValue.left(iColon);
        if (Options.sListenAddress.contains(u':'))
            return sBad + TCommandLine::tr("an IPv6 address goes in brackets, as in [::1]:5500");
        sPort = sValue.mid(iColon + 1);
    }
    // Catches ":5500" and "[]:5500", where an address part was cut off but is empty. A plain
    // "5500" also has no address, but there sPort still equals sValue, so it passes.
    if (Options.sListenAddress.isEmpty() && sPort != sValue)
        return sBad + TCommandLine::tr("no address before the port");
    // Five digits at most keep toInt clear of overflow, and the digit test below keeps out the
    // signs and blanks that toInt would accept. "99999" gets through here and is stopped by the
    // range check.
    bool bDigits = !sPort.isEmpty() && sPort.size() <= 5;
    for (const QChar c : sPort)
        bDigits = bDigits && c >= u'0' && c <= u'9';
    // Zero stands for "not a number" and falls to the same range check, so both cases share one
    // message.
    const int iPort = bDigits ? sPort.toInt() : 0;
    if (iPort < 1 || iPort > 65535)
        return sBad + TCommandLine::tr("the port must be a number from 1 to 65535");
    Options.iListenPort = iPort;
    return {};
}

// A saved connection in place of SERVER: a FILE.vnc, as a path or as the
// file:// URL a desktop entry's %u may give. Empty when sArg is no such file.
QString ConnectionFilePath(const QString& sArg) {
    // A file: URL counts whatever its ending, while a plain argument needs .vnc in upper or lower
    // case. A host whose name ends in .vnc is therefore taken for a file.
    const bool bUrl = sArg.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive);
    if (!bUrl && !sArg.endsWith(QStringLiteral(".vnc"), Qt::CaseInsensitive))
        return {};
    // toLocalFile also undoes percent encoding, so "%20" in the URL becomes a blank in the path.
    // When it finds no local path the result is empty, and Parse goes on to read the argument as a
    // SERVER.
    return bUrl ? QUrl(sArg).toLocalFile() : sArg;
}

// Whether a Host= value names its own display or port ("h:1", "h::5901",
// "[::1]:1"), which wins over the file's Port=.
bool HostNamesPort(const QString& sHost) {
    // Colons inside the brackets belong to the address, so only text after the bracket counts:
    // "[::1]" gives 5 < 5, no port, and "[::1]:1" gives 5 < 7, a port.
    if (sHost.startsWith(u'['))
        return sHost.indexOf(u']') + 1 < sHost.size();
    return sHost.contains(u':');
}

// The server and options of a connection file into Options; an empty text
// when they could be used, else why not.
QString ApplyConnectionFile(const TConnectionFile& File, const QString& sFileName, TStartupOptions& Options) {
    // Options may be half changed when an error is returned from here, as the encodings are stored
    // before the encryption is checked. The caller has to pass a copy and keep it only on an empty
    // text.
    std::string sError;
    auto Address = TServerAddress::Parse(File.sHost.toStdString(), &sError);
    if (!Address)
        return TCommandLine::tr("%1: bad Host '%2': %3")
            .arg(sFileName, File.sHost, QString::fromStdString(sError));
    // With Port=5901, Host=h connects to 5901, but Host=h:1 keeps the port that TServerAddress
    // read from it. A port of zero or less counts as not given.
    if (File.iPort > 0 && !HostNamesPort(File.sHost))
        Address->iPort = static_cast<uint16_t>(File.iPort);
    const TConnectionFile::TOptions& Saved = File.Options;
    // The file's list is not even parsed when --encodings was given, so a bad one in the file does
    // no harm then.
    if (Saved.bHasEncodings && !Options.bEncodings) {
        const QString sBad = ParseEncodings(Saved.sEncodings, Options);
        if (!sBad.isEmpty())
            return TCommandLine::tr("%1: bad Encodings: %2").arg(sFileName, sBad);
    }
    // Encryption is still without a value only if --encryption was not given. A word that
    // ParseEncryptionMode does not know leaves it so, which is how the error is noticed.
    if (!Saved.sEncryption.isEmpty() && !Options.Encryption) {
        Options.Encryption = ParseEncryptionMode(Saved.sEncryption);
        if (!Options.Encryption)
            return TCommandLine::tr("%1: Encryption must be off, prefer, require or verified").arg(sFileName);
    }
    // These switches can only be turned on, on either side: the command line has no form that
    // turns one off, so a saved "on" stays on, and a saved "off" does not undo a switch given for
    // this run.
    Options.bViewOnly = Options.bViewOnly || Saved.bViewOnly;
    Options.bFullScreen = Options.bFullScreen || Saved.bFullScreen;
    Options.bScaleToFit = Options.bScaleToFit || Saved.bScaleToFit;
    Options.bExtendedClipboard = Options.bExtendedClipboard || Saved.bExtendedClipboard;
    Options.bReconnect = Options.bReconnect || Saved.bReconnect;
    Options.bContinuousUpdates = Options.bContinuousUpdates || Saved.bContinuousUpdates;
    Options.bSendWheel = Options.bSendWheel || Saved.bSendWheel;
    // Set only after every check has passed, since this is what makes the viewer connect at start.
    Options.bConnect = true;
    Options.sHost = QString::fromStdString(Address->sHost);
    Options.iPort = Address->iPort;
    Options.sUserName = File.sUserName;
    if (!File.IgnoredKeysText().isEmpty())
        Options.vStartupNotes << File.IgnoredKeysText();
    // Such a password is only obfuscated; decoding it unasked would use a
    // secret the user may not know is there.
    if (File.bHasPassword)
        Options.vStartupNotes << QStringLiteral("The password in %1 was not used; the password is asked for "
                                                "as usual")
                                     .arg(sFileName);
    return {};
}

// Each problem goes two ways: main prints the warnings to standard error, and the options carry
// the text on to the forms. UseConfigHome and ReadConnectionFile may both report in one start, so
// a second problem is added after a blank line instead of replacing the first.
void AddStartupProblem(TCommandLine::TResult& Result, const QString& sProblem) {
    Result.vWarnings << sProblem;
    QString& sAll = Result.Options.sStartupProblem;
    sAll += (sAll.isEmpty() ? QString() : QStringLiteral("\n\n")) + sProblem;
}

// Takes the result over by value. The Options reference in Parse points into the result that was
// moved from, so a caller has to return at once and not touch it again.
TCommandLine::TResult Refuse(TCommandLine::TResult Result, const QString& sError) {
    Result.Action = TCommandLine::TAction::UsageError;
    Result.sError = sError;
    Result.Options.sPassword.clear();
    return Result;
}

} // namespace

// Works on the arguments alone and opens no file: passwords, the connection file and the
// configuration folder are only noted in the result. ReadPassword, UseConfigHome and
// ReadConnectionFile act on those notes afterwards, and only when the action is Run.
TCommandLine::TResult TCommandLine::Parse(const QStringList& vArgs) {
    TResult Result;
    QCommandLineParser Parser;
    // Lets "-fullscreen" mean "--fullscreen"; by default Qt would read it as a row of one-letter
    // options. It is also why JoinListenValue looks for "-listen".
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption optPasswordStdin(QStringLiteral("password-stdin"));
    const QCommandLineOption optPasswd(QStringLiteral("passwd"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption optFullScreen(QStringLiteral("fullscreen"));
    const QCommandLineOption optViewOnly(QStringLiteral("view-only"));
    const QCommandLineOption optConfig(QStringLiteral("config"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption optConfigHome(QStringLiteral("xdg-config"));
    const QCommandLineOption optFPS(QStringLiteral("fps"), QString(), QStringLiteral("N"));
    const QCommandLineOption optEncryption(QStringLiteral("encryption"), QString(), QStringLiteral("MODE"));
    const QCommandLineOption optVersion(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption optHelp(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    Parser.addOptions({optPasswordStdin, optPasswd, optFullScreen, optViewOnly, optConfig, optFPS,
                       optEncryption, optVersion, optHelp});
    Parser.addOption(optConfigHome);
    // Encodings and the wheel for this run.
    const QCommandLineOption optEncodings(QStringLiteral("encodings"), QString(), QStringLiteral("LIST"));
    const QCommandLineOption optWheel(QStringLiteral("wheel"));
    Parser.addOptions({optEncodings, optWheel});
    // Raw key codes for this run.
    const QCommandLineOption optRawKeys(QStringLiteral("raw-keys"));
    Parser.addOption(optRawKeys);
    // Diagnostics.
    const QCommandLineOption optVerbose(QStringLiteral("verbose"));
    Parser.addOption(optVerbose);
    // SSH tunnel.
    const QCommandLineOption optVia(QStringLiteral("via"), QString(), QStringLiteral("GATEWAY"));
    Parser.addOption(optVia);
    // Opt-in comforts.
    const QCommandLineOption optExtendedClipboard(QStringLiteral("extended-clipboard"));
    const QCommandLineOption optScale(QStringLiteral("scale"));
    const QCommandLineOption optReconnect(QStringLiteral("reconnect"));
    const QCommandLineOption optContinuous(QStringLiteral("continuous-updates"));
    Parser.addOptions({optExtendedClipboard, optScale, optReconnect, optContinuous});
    // The remote desktop's size and full screen's monitors.
    const QCommandLineOption optRemoteResize(QStringLiteral("remote-resize"));
    const QCommandLineOption optAllMonitors(QStringLiteral("all-monitors"));
    Parser.addOptions({optRemoteResize, optAllMonitors});
    // Listen mode.
    const QCommandLineOption optListen(QStringLiteral("listen"), QString(), QStringLiteral("[ADDR:]PORT"));
    Parser.addOption(optListen);

    QStringList vParserArgs = JoinListenValue(vArgs);
    // QCommandLineParser takes the first entry for the program's name and skips it. Without this
    // one the first real argument would be lost.
    vParserArgs.prepend(QStringLiteral("velkvnc"));
    // parse() only reports an error, where process() would print it and end the program itself,
    // leaving main no say in the exit code.
    if (!Parser.parse(vParserArgs))
        return Refuse(std::move(Result), Parser.errorText());

    // Answered before any value is checked, so "--help --fps 900" still prints the help. An option
    // that does not exist has already been refused above, even beside --help.
    if (Parser.isSet(optHelp)) {
        Result.Action = TAction::Help;
        return Result;
    }
    if (Parser.isSet(optVersion)) {
        Result.Action = TAction::Version;
        return Result;
    }

    TStartupOptions& Options = Result.Options;
    Options.bFullScreen = Parser.isSet(optFullScreen);
    Options.bViewOnly = Parser.isSet(optViewOnly);
    Options.bExtendedClipboard = Parser.isSet(optExtendedClipboard);
    Options.bScaleToFit = Parser.isSet(optScale);
    Options.bReconnect = Parser.isSet(optReconnect);
    Options.bContinuousUpdates = Parser.isSet(optContinuous);
    Options.bResizeRemoteToWindow = Parser.isSet(optRemoteResize);
    Options.bAllMonitors = Parser.isSet(optAllMonitors);
    if (Parser.isSet(optConfig)) {
        Options.sSettingsPath = Parser.value(optConfig);
        // "--config=" gets this far with an empty name. It has to be refused, because
        // UseConfigHome reads an empty path as "no --config given".
        if (Options.sSettingsPath.isEmpty())
            return Refuse(std::move(Result), tr("--config needs a file name"));
    }
    Result.bConfigHome = Parser.isSet(optConfigHome);
    if (Parser.isSet(optFPS)) {
        bool bOk = false;
        const QString sFPS = Parser.value(optFPS);
        const int iFPS = sFPS.toInt(&bOk, 10);
        // toInt would take "+30" for 30, so the sign has a test of its own. The limits are part of
        // the allowed range.
        if (!bOk || sFPS.startsWith(u'+') || iFPS < TVNCRegSettings::kMinTargetFPS ||
            iFPS > TVNCRegSettings::kMaxTargetFPS)
            return Refuse(std::move(Result), tr("--fps must be a number from %1 to %2")
                                                 .arg(TVNCRegSettings::kMinTargetFPS)
                                                 .arg(TVNCRegSettings::kMaxTargetFPS));
        Options.iFPS = iFPS;
    }
    Options.bVerbose = Parser.isSet(optVerbose);
    if (Parser.isSet(optVia)) {
        std::string sError;
        // Via stays without a value when --via is not given, and the check against --listen
        // further down relies on that.
        Options.Via = TSshGateway::Parse(Parser.value(optVia).toStdString(), &sError);
        if (!Options.Via)
            return Refuse(std::move(Result),
                          tr("bad --via '%1': %2").arg(Parser.value(optVia), QString::fromStdString(sError)));
    }
    if (Parser.isSet(optEncryption)) {
        Options.Encryption = ParseEncryptionMode(Parser.value(optEncryption));
        if (!Options.Encryption)
            return Refuse(std::move(Result), tr("--encryption must be off, prefer, require or verified"));
    }
    // Asks whether the option was given, not whether it has text: an empty list is a choice too
    // and is handed to the parser like any other.
    if (Parser.isSet(optEncodings)) {
        const QString sError = ParseEncodings(Parser.value(optEncodings), Options);
        if (!sError.isEmpty())
            return Refuse(std::move(Result), sError);
    }
    Options.bSendWheel = Parser.isSet(optWheel);
    Options.bRawKeyCodes = Parser.isSet(optRawKeys);
    Result.bPasswordStdin = Parser.isSet(optPasswordStdin);
    if (Parser.isSet(optPasswd)) {
        Result.sPasswordFile = Parser.value(optPasswd);
        // An empty name would later look like no password file at all, and the option would be
        // dropped without a word.
        if (Result.sPasswordFile.isEmpty())
            return Refuse(std::move(Result), tr("--passwd needs a file name"));
    }
    if (Result.bPasswordStdin && !Result.sPasswordFile.isEmpty())
        return Refuse(std::move(Result), tr("--password-stdin and --passwd exclude each other"));

    if (Parser.isSet(optListen)) {
        const QString sError = ParseListen(Parser.value(optListen), Options);
        if (!sError.isEmpty())
            return Refuse(std::move(Result), sError);
    }

    // What is left after the options; one SERVER or connection file at most is accepted. The
    // checks from here on need the values of --listen, --via and the password options, so they
    // come last.
    const QStringList vServers = Parser.positionalArguments();
    if (Options.bListen && !vServers.isEmpty())
        return Refuse(std::move(Result), tr("--listen and SERVER exclude each other"));
    // A server that calls comes straight to the viewer, never through a tunnel.
    if (Options.bListen && Options.Via)
        return Refuse(std::move(Result), tr("--listen and --via exclude each other"));
    if (vServers.size() > 1)
        return Refuse(std::move(Result), tr("only one SERVER may be given"));
    if (vServers.isEmpty()) {
        // This also covers --listen, which never has a SERVER: a password option beside it is
        // refused here.
        if (Result.bPasswordStdin || !Result.sPasswordFile.isEmpty())
            return Refuse(std::move(Result), tr("a password option needs a SERVER"));
    } else if (const QString sFile = ConnectionFilePath(vServers.front()); !sFile.isEmpty()) {
        // Only the name is kept. bConnect stays false until ReadConnectionFile has taken a server
        // from the file, so a bad file does not stop the viewer from starting.
        Result.sConnectionFile = sFile;
    } else {
        const std::string sServer = vServers.front().toStdString();
        std::string sError;
        std::vector<std::string> vWarnings;
        const auto Address = TServerAddress::IsUri(sServer)
                                 ? TServerAddress::ParseUri(sServer, &sError, &vWarnings)
                                 : TServerAddress::Parse(sServer, &sError);
        if (!Address)
            return Refuse(std::move(Result),
                          tr("bad SERVER '%1': %2").arg(vServers.front(), QString::fromStdString(sError)));
        // Only the URI form can fill this list; for host, host:N and host::PORT it stays empty.
        for (const std::string& sWarning : vWarnings)
            Result.vWarnings << QString::fromStdString(sWarning);
        Options.bConnect = true;
        Options.sHost = QString::fromStdString(Address->sHost);
        Options.iPort = Address->iPort;
    }
    // Set last, as a fresh result starts out as UsageError and only a command line that passed
    // every check may run.
    Result.Action = TAction::Run;
    return Result;
}

bool TCommandLine::ReadPassword(TResult& Result) {
    if (Result.bPasswordStdin) {
        std::optional<QString> Line = TStdinPassword::ReadLine();
        if (!Line) {
            Result.sError = tr("no password on standard input");
            return false;
        }
        // Swapping hands the text over without a second reference to it. A plain copy would share
        // Qt's buffer, and the fill below would then detach and blank a new buffer instead.
        Result.Options.sPassword.swap(*Line);
        Line->fill(QChar(0));
        // Kept apart from the text itself, so that an empty password that was given differs from
        // none given.
        Result.Options.bHasPassword = true;
        return true;
    }
    // No source named is a success: bHasPassword stays false and the password is left to the
    // dialog.
    if (Result.sPasswordFile.isEmpty())
        return true;
    QFile File(Result.sPasswordFile);
    if (!File.open(QIODevice::ReadOnly)) {
        Result.sError =
            tr("cannot read the password file '%1': %2").arg(Result.sPasswordFile, File.errorString());
        return false;
    }
    const QFileDevice::Permissions Others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Others being able to read the file is worth a warning but does not stop the start; main
    // prints it before it looks at the result of this call.
    if (File.permissions() & Others)
        Result.vWarnings << tr("warning: the password file '%1' can be read by other users "
                               "(chmod 600 it)")
                                .arg(Result.sPasswordFile);
    // At most 64 bytes are read, so naming a large file by mistake does not load it whole.
    QByteArray Bytes = File.read(64);
    std::optional<std::string> Password =
        DecodeVncPasswordFile(std::string_view(Bytes.constData(), Bytes.size()));
    // Wiped before the result is looked at, so the bytes are gone on the failing path as well.
    Bytes.fill(0);
    if (!Password) {
        Result.sError = tr("'%1' is not a VNC password file").arg(Result.sPasswordFile);
        return false;
    }
    // Latin-1 maps each byte to one character, so bytes above 127 survive, where reading them as
    // UTF-8 could replace them.
    Result.Options.sPassword = QString::fromLatin1(*Password);
    std::fill(Password->begin(), Password->end(), '\0');
    Result.Options.bHasPassword = true;
    return true;
}

void TCommandLine::ReadConnectionFile(TResult& Result) {
    if (Result.sConnectionFile.isEmpty())
        return;
    TConnectionFile File;
    QString sProblem = File.Read(Result.sConnectionFile);
    if (sProblem.isEmpty()) {
        // All work is done on a copy. If the file has good encodings but a bad Encryption, nothing
        // of it reaches the result, and the viewer starts with the options of the command line
        // alone. The copy also carries the password that ReadPassword stored before.
        TStartupOptions Options = Result.Options;
        sProblem = ApplyConnectionFile(File, Result.sConnectionFile, Options);
        if (sProblem.isEmpty())
            Result.Options = std::move(Options);
    }
    if (!sProblem.isEmpty())
        AddStartupProblem(Result, sProblem);
}

// main calls this before ReadConnectionFile, so a problem with the folder comes first in the
// startup text.
void TCommandLine::UseConfigHome(TResult& Result) {
    if (!Result.bConfigHome)
        return;
    const QString sFolder = TConfigHome::Folder();
    Result.Options.sConnectionFolder = sFolder;
    // --config moves only the settings file; saved connections still go to the folder set above.
    if (Result.Options.sSettingsPath.isEmpty())
        Result.Options.sSettingsPath = sFolder + u'/' + TConfigHome::kSettingsName;
    // The paths are already set and stay so when the folder cannot be prepared; the failure is
    // only reported.
    const QString sProblem = TConfigHome::Prepare(sFolder);
    if (!sProblem.isEmpty())
        AddStartupProblem(Result, sProblem);
}

QString TCommandLine::VersionText() {
    return QStringLiteral("velkvnc " VELK_PLAIN_VERSION);
}

QString TCommandLine::HelpText() {
    // The whole text is one literal because Qt looks a translation up by its source text: after
    // any change here, the old translation is no longer found. The port 5500 and the frame rates 1
    // to 50 are typed out, so they have to be changed along with the constants that Parse uses.
    return QCoreApplication::translate(
        "TCommandLine",
        "Usage: velkvnc [OPTIONS] [SERVER]\n"
        "       velkvnc [OPTIONS] --listen [[ADDR:]PORT]\n"
        "Velk VNC Viewer: shows and controls the desktop of a VNC server.\n"
        "\n"
        "SERVER is one of\n"
        "  host                 port 5900\n"
        "  host:N               display N (0 to 99), port 5900 + N\n"
        "  host::PORT           TCP port PORT\n"
        "  vnc://host[:PORT]    a VNC URI (PORT is a TCP port, 5900 by default)\n"
        "An IPv6 address goes in brackets: [::1]:1, vnc://[::1]:5901.\n"
        "In place of SERVER, FILE.vnc opens a saved connection.\n"
        "Without SERVER the viewer starts with no connection.\n"
        "\n"
        "Options:\n"
        "  --password-stdin     read the password from the first line of standard input\n"
        "  --passwd FILE        read the password from a file written by vncpasswd\n"
        "  --fullscreen         start in full-screen mode\n"
        "  --view-only          send no keyboard, pointer or clipboard input\n"
        "  --config FILE        settings file (default: VelkVNC.ini in the working directory)\n"
        "  --xdg-config         keep preferences, recent hosts and saved connections in\n"
        "                       $XDG_CONFIG_HOME/velkvnc (~/.config/velkvnc)\n"
        "  --fps N              frames per second for this run (1 to 50)\n"
        "  --verbose            also write the lines of the log window to standard error\n"
        "  --via [USER@]GATEWAY[:PORT]\n"
        "                       reach the server through an SSH tunnel from GATEWAY (OpenSSH's\n"
        "                       ssh; SERVER is named as GATEWAY sees it)\n"
        "  --encryption MODE    off, prefer or require VeNCrypt over TLS for this run, or\n"
        "                       verified: only a server whose certificate is verified or\n"
        "                       trusted by you\n"
        "  --extended-clipboard share clipboard text in any script (UTF-8) with servers\n"
        "                       that offer it\n"
        "  --scale              scale the remote desktop to fit the window\n"
        "  --reconnect          connect again when the server ends the connection\n"
        "  --continuous-updates let the server send changes as they happen, with servers\n"
        "                       that offer it (the frame rate then no longer applies)\n"
        "  --remote-resize      resize the remote desktop to the window, with servers that\n"
        "                       allow it (ExtendedDesktopSize)\n"
        "  --all-monitors       full-screen mode spans all monitors\n"
        "  --encodings LIST     encodings for this run instead of the preferences: a\n"
        "                       comma-separated list of hextile, rre, copyrect and the\n"
        "                       extensions zrle, tight, jpeg=Q (Tight's JPEG quality 0-9),\n"
        "                       cursor (local pointer shape), resize (remote desktop size),\n"
        "                       buttons (back and forward mouse buttons), name (the\n"
        "                       server's new desktop name in the title); an empty list\n"
        "                       leaves Raw alone\n"
        "  --wheel              send mouse wheel turns to the server in this run\n"
        "  --raw-keys           send keys as the scan codes of their physical keys to\n"
        "                       servers that take them (QEMU, TigerVNC): the server's\n"
        "                       keyboard layout decides the character\n"
        "  --listen [[ADDR:]PORT]\n"
        "                       wait for VNC servers to connect to this viewer, on PORT\n"
        "                       (5500 by default) of ADDR (every address by default;\n"
        "                       an IPv6 address goes in brackets: [::1]:5500)\n"
        "  -v, --version        print the version and exit\n"
        "  -h, --help           print this help and exit\n");
}
