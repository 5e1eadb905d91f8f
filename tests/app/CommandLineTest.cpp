// The viewer's command line: a table of good and bad command lines.
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

using TAction = TCommandLine::TAction;

// One accepted command line. szHost and iPort count only when bConnect is true; rows without a
// server fill them with "" and 0.
struct TGoodCase {
    QStringList vArgs;
    bool bConnect;
    const char* szHost;
    int iPort;
};

// Carries no state of its own; the rows come from the table below, each run as a separate test.
class CommandLineGood : public ::testing::TestWithParam<TGoodCase> {};

TEST_P(CommandLineGood, NamesTheServer) {
    const TGoodCase& Case = GetParam();
    const TCommandLine::TResult Result = TCommandLine::Parse(Case.vArgs);
    // Stops here on a refusal and prints the parser's own message, since the options would mean
    // little then.
    ASSERT_EQ(Result.Action, TAction::Run) << Result.sError.toStdString();
    EXPECT_EQ(Result.Options.bConnect, Case.bConnect);
    if (Case.bConnect) {
        EXPECT_EQ(Result.Options.sHost.toStdString(), Case.szHost);
        EXPECT_EQ(Result.Options.iPort, Case.iPort);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineGood,
    ::testing::Values(
        TGoodCase{{}, false, "", 0}, TGoodCase{{"host"}, true, "host", 5900},
        TGoodCase{{"host:1"}, true, "host", 5901}, TGoodCase{{"host::5999"}, true, "host", 5999},
        TGoodCase{{"[::1]"}, true, "::1", 5900}, TGoodCase{{"[::1]:2"}, true, "::1", 5902},
        TGoodCase{{"[fe80::1]::6000"}, true, "fe80::1", 6000}, TGoodCase{{"vnc://host"}, true, "host", 5900},
        TGoodCase{{"vnc://host:5901"}, true, "host", 5901}, TGoodCase{{"VNC://Host:1/"}, true, "Host", 1},
        TGoodCase{{"vnc://[::1]:5902"}, true, "::1", 5902},
        TGoodCase{{"vnc://[2001:db8::7]"}, true, "2001:db8::7", 5900},
        TGoodCase{{"vnc://user@host:5905?VncPassword=x"}, true, "host", 5905},
        TGoodCase{{"vnc://my%2Dhost"}, true, "my-host", 5900},
        TGoodCase{{"--view-only", "--fps", "7", "host:3"}, true, "host", 5903},
        TGoodCase{{"--fps=50", "--fullscreen", "--config", "x.ini"}, false, "", 0},
        TGoodCase{{"--password-stdin", "h"}, true, "h", 5900},
        TGoodCase{{"--passwd", "f", "--", "h::1"}, true, "h", 1}));

// One refused command line; szError is a part of the expected message, so the rest of the wording
// may change freely.
struct TBadCase {
    QStringList vArgs;
    const char* szError;
};

// Used by two tables: the general one that follows and the one for --listen further down.
class CommandLineBad : public ::testing::TestWithParam<TBadCase> {};

TEST_P(CommandLineBad, IsRefusedWithOneLine) {
    const TCommandLine::TResult Result = TCommandLine::Parse(GetParam().vArgs);
    EXPECT_EQ(Result.Action, TAction::UsageError);
    EXPECT_TRUE(Result.sError.contains(QString::fromUtf8(GetParam().szError))) << Result.sError.toStdString();
    // A message with a line break would not fit the one-line form of a usage error.
    EXPECT_FALSE(Result.sError.contains(u'\n'));
}

// Many rows sit just outside a limit: port 0 and 65536, frame rate 0 and 51, JPEG quality 10. "+5"
// is refused although its value lies within 1 to 50, so digits alone are accepted. "::1" without
// brackets starts with the port separator and therefore has no host. An empty name between two
// commas is an unknown encoding, and a flag such as --wheel takes no value.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineBad,
    ::testing::Values(TBadCase{{"--bogus"}, "bogus"}, TBadCase{{"a", "b"}, "only one SERVER"},
                      TBadCase{{"host:100"}, "display"}, TBadCase{{"host::0"}, "port"},
                      TBadCase{{"host::65536"}, "port"}, TBadCase{{"::1"}, "no host"},
                      TBadCase{{"[::1"}, "missing ']'"}, TBadCase{{"vnc://"}, "no host"},
                      TBadCase{{"vnc://host:0"}, "port"}, TBadCase{{"vnc://host:x"}, "port"},
                      TBadCase{{"vnc://host/path"}, "path"}, TBadCase{{"vnc://[::1"}, "missing ']'"},
                      TBadCase{{"vnc://%zz"}, "escape"}, TBadCase{{"--fps", "0", "h"}, "--fps"},
                      TBadCase{{"--fps", "51"}, "--fps"}, TBadCase{{"--fps", "+5"}, "--fps"},
                      TBadCase{{"--fps"}, "fps"}, TBadCase{{"--config="}, "--config"},
                      TBadCase{{"--password-stdin"}, "needs a SERVER"},
                      TBadCase{{"--password-stdin", "--passwd", "f", "h"}, "exclude"},
                      TBadCase{{"--password", "h"}, "password"},
                      TBadCase{{"--encodings", "zrle,bogus"}, "unknown encoding 'bogus'"},
                      TBadCase{{"--encodings", "jpeg=10"}, "JPEG quality '10'"},
                      TBadCase{{"--encodings=jpeg="}, "JPEG quality"},
                      TBadCase{{"--encodings", "tight,,zrle"}, "unknown encoding ''"},
                      TBadCase{{"--encodings"}, "encodings"}, TBadCase{{"--wheel=1"}, "wheel"}));

// Sets several options at once to show that they do not disturb each other and that each value
// lands in its own field.
TEST(CommandLine, OptionsReachTheStartupOptions) {
    const TCommandLine::TResult Result = TCommandLine::Parse(
        {"--fullscreen", "--view-only", "--fps", "12", "--config", "/tmp/a.ini", "--passwd", "/tmp/p", "h"});
    ASSERT_EQ(Result.Action, TAction::Run);
    EXPECT_TRUE(Result.Options.bFullScreen);
    EXPECT_TRUE(Result.Options.bViewOnly);
    EXPECT_EQ(Result.Options.iFPS, 12);
    EXPECT_EQ(Result.Options.sSettingsPath, "/tmp/a.ini");
    EXPECT_EQ(Result.sPasswordFile, "/tmp/p");
    // Parse only notes the path of the password file; it does not read it, so no password is
    // present yet.
    EXPECT_FALSE(Result.Options.bHasPassword);
}

TEST(CommandLine, VerboseIsOffUnlessAskedFor) {
    EXPECT_FALSE(TCommandLine::Parse({"h"}).Options.bVerbose);
    // The long name also works with a single dash, and the flag may stand after the server.
    for (const QStringList& vArgs : {QStringList{"--verbose"}, QStringList{"-verbose", "h:1"},
                                     QStringList{"h:1", "--verbose", "--view-only"}}) {
        const TCommandLine::TResult Result = TCommandLine::Parse(vArgs);
        ASSERT_EQ(Result.Action, TAction::Run) << vArgs.join(' ').toStdString();
        EXPECT_TRUE(Result.Options.bVerbose) << vArgs.join(' ').toStdString();
    }
    // A flag with a value is an error, even when the value would agree with it.
    const TCommandLine::TResult Refused = TCommandLine::Parse({"--verbose=yes", "h"});
    EXPECT_EQ(Refused.Action, TAction::UsageError);
    EXPECT_TRUE(TCommandLine::HelpText().contains("--verbose"));
}

// Pointers to members let one table serve both for setting a flag and for checking all the others.
TEST(CommandLine, ComfortFlagsEachSwitchOnlyTheirOwn) {
    struct TCase {
        const char* szFlag;
        bool TStartupOptions::*pField;
    };
    // Here --remote-resize means bResizeRemoteToWindow. The field Extensions.bRemoteResize is a
    // different one, set by "resize" in the encoding list.
    const TCase Cases[] = {{"--extended-clipboard", &TStartupOptions::bExtendedClipboard},
                           {"--scale", &TStartupOptions::bScaleToFit},
                           {"--reconnect", &TStartupOptions::bReconnect},
                           {"--continuous-updates", &TStartupOptions::bContinuousUpdates},
                           {"--remote-resize", &TStartupOptions::bResizeRemoteToWindow},
                           {"--all-monitors", &TStartupOptions::bAllMonitors}};
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.szFlag);
        const TCommandLine::TResult Result = TCommandLine::Parse({c.szFlag, "h"});
        ASSERT_EQ(Result.Action, TAction::Run);
        // Looks at all six fields for each of the six flags, 36 checks in all; only the field that
        // belongs to the given flag may be true.
        for (const TCase& Other : Cases)
            EXPECT_EQ(Result.Options.*Other.pField, Other.pField == c.pField) << Other.szFlag;
        EXPECT_TRUE(TCommandLine::HelpText().contains(QString::fromLatin1(c.szFlag)));
    }
    // The fields must also be false when no flag is given, which the loop above cannot show for a
    // plain command line.
    const TCommandLine::TResult Plain = TCommandLine::Parse({"h"});
    for (const TCase& c : Cases)
        EXPECT_FALSE(Plain.Options.*c.pField) << c.szFlag;
}

TEST(CommandLine, NoArgumentsChangeNothing) {
    const TCommandLine::TResult Result = TCommandLine::Parse({});
    ASSERT_EQ(Result.Action, TAction::Run);
    EXPECT_FALSE(Result.Options.bConnect);
    EXPECT_TRUE(Result.Options.sSettingsPath.isEmpty());
    // 0 lies outside the accepted 1 to 50, so it can only mean that no frame rate was given.
    EXPECT_EQ(Result.Options.iFPS, 0);
    EXPECT_FALSE(Result.Options.bFullScreen);
    EXPECT_FALSE(Result.Options.bViewOnly);
    EXPECT_FALSE(Result.Options.bVerbose);
    EXPECT_TRUE(Result.vWarnings.isEmpty());
}

TEST(CommandLine, EncodingsAndWheelAreForThisRunOnly) {
    struct TCase {
        QStringList vArgs;
        bool bCopyRect, bRRE, bHextile;
        TProtocolExtensions Extensions;
    };
    // Starts from a default object and sets five fields. The comparison below takes in the whole
    // object, so an extension that a row does not name has to keep its default.
    const auto Ext = [](bool bZRLE, bool bTight, int iJpeg, bool bCursor, bool bResize) {
        TProtocolExtensions e;
        e.bZRLE = bZRLE;
        e.bTight = bTight;
        e.iTightJpegQuality = iJpeg;
        e.bLocalCursor = bCursor;
        e.bRemoteResize = bResize;
        return e;
    };
    // A list replaces the whole choice: "zrle" alone turns CopyRect, RRE and Hextile off. Names
    // may be in any case, and "raw" is accepted but sets none of the compared fields. A quality of
    // -1 means that jpeg was not listed, which differs from "jpeg=0".
    const TCase vCases[] = {
        {{"--encodings", "zrle"}, false, false, false, Ext(true, false, -1, false, false)},
        {{"--encodings=Tight,JPEG=6,hextile"}, false, false, true, Ext(false, true, 6, false, false)},
        {{"--encodings", "cursor,resize,copyrect,rre,raw"},
         true,
         true,
         false,
         Ext(false, false, -1, true, true)},
        {{"--encodings", "jpeg=0,zrle,tight"}, false, false, false, Ext(true, true, 0, false, false)},
        // Raw alone.
        {{"--encodings="}, false, false, false, Ext(false, false, -1, false, false)},
        // The last of a repeated option counts.
        {{"--encodings", "zrle", "--encodings", "hextile"},
         false,
         false,
         true,
         Ext(false, false, -1, false, false)},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.vArgs.join(' ').toStdString());
        const TCommandLine::TResult Result = TCommandLine::Parse(c.vArgs);
        ASSERT_EQ(Result.Action, TAction::Run) << Result.sError.toStdString();
        // Tells that a list was given at all, which holds for the empty list as well; the fields
        // alone could not show that difference.
        EXPECT_TRUE(Result.Options.bEncodings);
        EXPECT_EQ(Result.Options.bCopyRect, c.bCopyRect);
        EXPECT_EQ(Result.Options.bRRE, c.bRRE);
        EXPECT_EQ(Result.Options.bHextile, c.bHextile);
        EXPECT_EQ(Result.Options.Extensions, c.Extensions);
        EXPECT_FALSE(Result.Options.bSendWheel);
    }

    const TCommandLine::TResult Wheel = TCommandLine::Parse({"--wheel", "host"});
    ASSERT_EQ(Wheel.Action, TAction::Run);
    EXPECT_TRUE(Wheel.Options.bSendWheel);
    EXPECT_FALSE(Wheel.Options.bEncodings) << "the preferences' encodings stay";

    const TCommandLine::TResult None = TCommandLine::Parse({"host"});
    EXPECT_FALSE(None.Options.bEncodings);
    EXPECT_FALSE(None.Options.bSendWheel);
    // Without a list the extensions stay at their defaults.
    EXPECT_EQ(None.Options.Extensions, TProtocolExtensions());

    // The help text has to name each of these; a plain search for the word is enough.
    for (const char* szName :
         {"--encodings LIST", "zrle", "tight", "jpeg=Q", "cursor", "resize", "buttons", "name", "--wheel"})
        EXPECT_TRUE(TCommandLine::HelpText().contains(QString::fromLatin1(szName))) << szName;
}

TEST(CommandLine, HelpAndVersion) {
    EXPECT_EQ(TCommandLine::Parse({"--help"}).Action, TAction::Help);
    EXPECT_EQ(TCommandLine::Parse({"-h"}).Action, TAction::Help);
    EXPECT_EQ(TCommandLine::Parse({"--version"}).Action, TAction::Version);
    // Only the start is compared, so a change of the later digits does not break the test.
    EXPECT_TRUE(TCommandLine::VersionText().startsWith("velkvnc 2."));
}

// The address carries three things besides the host: a user name and two query parameters.
TEST(CommandLine, UnknownUriPartsAreWarnedAboutByNameOnly) {
    const TCommandLine::TResult Result =
        TCommandLine::Parse({"vnc://alice@host?VncPassword=secret&ConnectionName=x"});
    ASSERT_EQ(Result.Action, TAction::Run);
    // One warning for each of the three. ASSERT, because the negative checks below would also pass
    // on an empty list.
    ASSERT_EQ(Result.vWarnings.size(), 3);
    EXPECT_TRUE(Result.vWarnings.join(' ').contains("VncPassword"));
    // A value in the address may be a password, so the warnings may name the parameter but must
    // not repeat its value; the same goes for the user name.
    EXPECT_FALSE(Result.vWarnings.join(' ').contains("secret"));
    EXPECT_FALSE(Result.vWarnings.join(' ').contains("alice"));
}

} // namespace

// The gateway is separate from the server: --via fills Options.Via, and the server is still parsed
// by its usual rules, so "vnc.lan:1" gives port 5901.
TEST(CommandLine, ViaNamesTheGateway) {
    EXPECT_FALSE(TCommandLine::Parse({"h"}).Options.Via);
    const TCommandLine::TResult Result = TCommandLine::Parse({"--via", "bob@jump:2200", "vnc.lan:1"});
    ASSERT_EQ(Result.Action, TAction::Run) << Result.sError.toStdString();
    // Has to hold before Via is dereferenced in the next check; ASSERT ends the test otherwise.
    ASSERT_TRUE(Result.Options.Via);
    EXPECT_EQ(Result.Options.Via->Describe(), "bob@jump:2200");
    EXPECT_EQ(Result.Options.sHost, QStringLiteral("vnc.lan"));
    EXPECT_EQ(Result.Options.iPort, 5901);
    // A gateway with a leading dash would read as an option of ssh; the other two have an empty
    // port and a space in the name. The message must name --via, so that the user sees which
    // argument was meant.
    for (const char* sBad : {"-oProxyCommand=x", "jump:", "a b"}) {
        const TCommandLine::TResult Bad = TCommandLine::Parse({"--via", sBad, "h"});
        EXPECT_EQ(Bad.Action, TAction::UsageError) << sBad;
        EXPECT_TRUE(Bad.sError.contains("--via")) << Bad.sError.toStdString();
    }
    EXPECT_TRUE(TCommandLine::HelpText().contains("--via"));
}

namespace {

// --listen [[ADDR:]PORT]: where the viewer waits for servers that call.
struct TListenCase {
    QStringList vArgs;
    // Empty when the command line names no address.
    const char* szAddress;
    int iPort;
};

class CommandLineListen : public ::testing::TestWithParam<TListenCase> {};

// Listening takes the place of connecting, so bListen and bConnect are never both true here.
TEST_P(CommandLineListen, NamesWhereToListen) {
    const TListenCase& Case = GetParam();
    const TCommandLine::TResult Result = TCommandLine::Parse(Case.vArgs);
    ASSERT_EQ(Result.Action, TAction::Run) << Result.sError.toStdString();
    EXPECT_TRUE(Result.Options.bListen);
    EXPECT_FALSE(Result.Options.bConnect);
    EXPECT_EQ(Result.Options.sListenAddress.toStdString(), Case.szAddress);
    EXPECT_EQ(Result.Options.iListenPort, Case.iPort);
}

// The value is optional: a bare --listen gives port 5500, and an option that follows, such as
// --view-only, is not taken for the value. Brackets around an IPv6 address are removed. Ports 1
// and 65535 are the two ends of the accepted range.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineListen,
                         ::testing::Values(TListenCase{{"--listen"}, "", 5500},
                                           TListenCase{{"--listen", "5599"}, "", 5599},
                                           TListenCase{{"--listen=5599"}, "", 5599},
                                           TListenCase{{"--listen", "127.0.0.1:5599"}, "127.0.0.1", 5599},
                                           TListenCase{{"--listen", "[::1]:5599"}, "::1", 5599},
                                           TListenCase{{"--listen", "0.0.0.0:1"}, "0.0.0.0", 1},
                                           TListenCase{{"--listen", "[::]:65535"}, "::", 65535},
                                           TListenCase{{"--listen", "--view-only"}, "", 5500},
                                           TListenCase{{"--view-only", "-listen"}, "", 5500}));

// Adds rows to the same refusal test; the prefix "Listen" keeps their names apart from those of
// "Table". An address needs a port after it, and an IPv6 address needs brackets, because in
// "::1:5599" the port cannot be told from the address. A lone "host" after --listen is taken as
// its value and refused, whereas after a valid port it counts as a SERVER, which excludes
// listening.
INSTANTIATE_TEST_SUITE_P(
    Listen, CommandLineBad,
    ::testing::Values(TBadCase{{"--listen", "0"},
                               "bad --listen '0': the port must be a number from 1 to 65535"},
                      TBadCase{{"--listen", "65536"}, "the port must be a number from 1 to 65535"},
                      TBadCase{{"--listen", "55x"}, "the port must be a number"},
                      TBadCase{{"--listen", "127.0.0.1:"}, "the port must be a number"},
                      TBadCase{{"--listen", "127.0.0.1:99999"}, "the port must be a number"},
                      TBadCase{{"--listen", ":5599"}, "no address before the port"},
                      TBadCase{{"--listen", "::1:5599"}, "an IPv6 address goes in brackets"},
                      TBadCase{{"--listen", "[::1]"}, "a port must follow the address"},
                      TBadCase{{"--listen", "[::1:5599"}, "missing ']'"},
                      TBadCase{{"--listen", "host"}, "bad --listen 'host'"},
                      TBadCase{{"--listen", "5599", "host"}, "--listen and SERVER exclude each other"},
                      TBadCase{{"--via", "gw", "--listen"}, "--listen and --via exclude each other"}));

// Covers both ways to start without the option, with a server and without one.
TEST(CommandLine, WithoutListenNothingListens) {
    for (const QStringList& vArgs : {QStringList{}, QStringList{QStringLiteral("host")}}) {
        const TCommandLine::TResult Result = TCommandLine::Parse(vArgs);
        ASSERT_EQ(Result.Action, TAction::Run);
        EXPECT_FALSE(Result.Options.bListen);
    }
    EXPECT_TRUE(TCommandLine::HelpText().contains(QStringLiteral("--listen [[ADDR:]PORT]")));
}

TEST(CommandLine, RawKeysAreForThisRunOnly) {
    EXPECT_FALSE(TCommandLine::Parse({"h"}).Options.bRawKeyCodes);
    const TCommandLine::TResult Result = TCommandLine::Parse({"--raw-keys", "h"});
    ASSERT_EQ(Result.Action, TCommandLine::TAction::Run) << Result.sError.toStdString();
    EXPECT_TRUE(Result.Options.bRawKeyCodes);
    // The flag has a field of its own next to Extensions, which must therefore still equal the
    // default object.
    EXPECT_EQ(Result.Options.Extensions, TProtocolExtensions());
    EXPECT_EQ(TCommandLine::Parse({"--raw-keys=yes", "h"}).Action, TCommandLine::TAction::UsageError);
    EXPECT_TRUE(TCommandLine::HelpText().contains(QStringLiteral("--raw-keys")));
}

} // namespace
