// The command line of velkvnc-snapshot: SERVER forms, options, errors.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/ServerAddress.h"
#include "tools/snapshot/SnapshotArgs.h"

namespace {

using TAction = TSnapshotArgs::TAction;

// One SERVER text and the host and port it must give. A refused case leaves the port at 0, which
// is then not looked at.
struct TAddressCase {
    const char* sText;
    // Unset: refused.
    std::optional<std::string> sHost;
    uint16_t iPort = 0;
};

TSnapshotArgs::TResult ParseArgs(std::vector<std::string> vArgs) {
    return TSnapshotArgs::Parse(vArgs);
}

} // namespace

// One colon gives a display number from 0 to 99, which is added to 5900; two colons give the port
// itself. So "host:1" is port 5901 but "host::1" is port 1, and no number at all means 5900. An
// IPv6 address has to stand in brackets, which are not part of the resulting host: "[::1]" gives
// "::1", while a bare "::1" is refused.
TEST(ServerAddress, Forms) {
    // The limits are tried from both sides: display 99 passes and 100 does not, port 65535 passes
    // and 65536 does not. 99999999999 does not fit in 32 bits, so the number reading has to cope
    // with overflow.
    const TAddressCase Cases[] = {
        {"example.org", "example.org", 5900},
        {"127.0.0.1", "127.0.0.1", 5900},
        {"host:0", "host", 5900},
        {"host:1", "host", 5901},
        {"host:99", "host", 5999},
        {"host:07", "host", 5907},
        {"host::5901", "host", 5901},
        {"host::1", "host", 1},
        {"host::65535", "host", 65535},
        {"[::1]", "::1", 5900},
        {"[::1]:1", "::1", 5901},
        {"[::1]::5901", "::1", 5901},
        {"[fe80::1%eth0]::22", "fe80::1%eth0", 22},
        {"[127.0.0.1]:2", "127.0.0.1", 5902},
        // Refused: no host, display out of range, bad port, broken brackets,
        // stray colons, signs, spaces.
        {"", std::nullopt},
        {":1", std::nullopt},
        {"::5901", std::nullopt},
        {"::1", std::nullopt},
        {"host:", std::nullopt},
        {"host::", std::nullopt},
        {"host:100", std::nullopt},
        {"host:5901", std::nullopt},
        {"host:-1", std::nullopt},
        {"host:+1", std::nullopt},
        {"host::0", std::nullopt},
        {"host::65536", std::nullopt},
        {"host::99999999999", std::nullopt},
        {"host:::5901", std::nullopt},
        {"host:1:2", std::nullopt},
        {"host:1x", std::nullopt},
        {"host: 1", std::nullopt},
        {"[::1", std::nullopt},
        {"[]", std::nullopt},
        {"[]:1", std::nullopt},
        {"[::1]5901", std::nullopt},
        {"[::1]:", std::nullopt},
        {"[[::1]]", std::nullopt},
        {"ho]st", std::nullopt},
        {"my host", std::nullopt},
        {"host\t", std::nullopt},
    };
    for (const TAddressCase& Case : Cases) {
        // The quotes make an empty text or a trailing tab stand out in a failure message.
        SCOPED_TRACE(std::string("'") + Case.sText + "'");
        std::string sError;
        const auto Address = TServerAddress::Parse(Case.sText, &sError);
        if (!Case.sHost) {
            // The message is built only when the expectation fails, that is when Address is set,
            // so reading through it here is valid.
            EXPECT_FALSE(Address) << Address->sHost << " " << Address->iPort;
            EXPECT_FALSE(sError.empty());
            continue;
        }
        // Has to be an ASSERT, since the next lines read through Address.
        ASSERT_TRUE(Address) << sError;
        EXPECT_EQ(Address->sHost, *Case.sHost);
        EXPECT_EQ(Address->iPort, Case.iPort);
    }
}

// Describe writes the port after a single colon, not a display number, so its text does not parse
// back to the same address: "h::80" is described as "h:80", which Parse would take as display 80,
// port 5980.
TEST(ServerAddress, DescribeBracketsIPv6) {
    EXPECT_EQ(TServerAddress::Parse("[::1]:3")->Describe(), "[::1]:5903");
    EXPECT_EQ(TServerAddress::Parse("h::80")->Describe(), "h:80");
}

TEST(SnapshotArgs, Defaults) {
    const auto Result = ParseArgs({"host", "out.png"});
    ASSERT_EQ(Result.Action, TAction::Run) << Result.sError;
    const TSnapshotOptions& o = Result.Options;
    EXPECT_EQ(o.Server.sHost, "host");
    EXPECT_EQ(o.Server.iPort, 5900);
    EXPECT_EQ(o.sOutput, "out.png");
    EXPECT_EQ(o.Format, TImageFileFormat::PNG);
    EXPECT_FALSE(o.bPasswordStdin);
    EXPECT_TRUE(o.bTrueColor);
    EXPECT_TRUE(o.bHextile && o.bRRE && o.bCopyRect);
    EXPECT_EQ(o.iFrames, 1);
    // Also the highest rate allowed: UsageErrors has 51 refused.
    EXPECT_EQ(o.iFPS, 50);
    EXPECT_EQ(o.iTimeoutSeconds, 30);
}

// Only the part after the last dot counts, in upper or lower case: "dir.x/a.Bmp" is a BMP,
// "a.png.txt" is refused for its "txt", and "png" is refused because it has no dot.
TEST(SnapshotArgs, OutputExtensionPicksTheFormat) {
    const struct {
        const char* sName;
        // Unset: the name must be refused.
        std::optional<TImageFileFormat> Format;
    } Cases[] = {
        {"a.png", TImageFileFormat::PNG},
        {"a.PNG", TImageFileFormat::PNG},
        {"a.bmp", TImageFileFormat::BMP},
        {"dir.x/a.Bmp", TImageFileFormat::BMP},
        {"a.jpg", TImageFileFormat::JPEG},
        {"a.JPEG", TImageFileFormat::JPEG},
        {"a.jpeg", TImageFileFormat::JPEG},
        {"a.gif", TImageFileFormat::GIF},
        {"a.GiF", TImageFileFormat::GIF},
        {"a", std::nullopt},
        {"a.tiff", std::nullopt},
        {"a.png.txt", std::nullopt},
        {"png", std::nullopt},
        {"a.", std::nullopt},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.sName);
        const auto Result = ParseArgs({"host", Case.sName});
        if (!Case.Format) {
            EXPECT_EQ(Result.Action, TAction::UsageError);
            continue;
        }
        ASSERT_EQ(Result.Action, TAction::Run) << Result.sError;
        EXPECT_EQ(Result.Options.Format, *Case.Format);
    }
}

TEST(SnapshotArgs, Options) {
    struct TCase {
        std::vector<std::string> vArgs;
        // Checks the options of a successful parse.
        std::function<void(const TSnapshotOptions&)> Check;
    };
    // Values come both as "--name value" and as "--name=value", and when an option is repeated the
    // last one holds. A list given to --encodings replaces the default set instead of adding to
    // it, so "rre" alone turns hextile and copyrect off, and an empty list or "raw" turns all
    // three off.
    const TCase Cases[] = {
        {{"--password-stdin", "h", "o.png"}, [](auto& o) { EXPECT_TRUE(o.bPasswordStdin); }},
        {{"--colour-mode", "256", "h", "o.png"}, [](auto& o) { EXPECT_FALSE(o.bTrueColor); }},
        {{"--colour-mode=true", "h", "o.png"}, [](auto& o) { EXPECT_TRUE(o.bTrueColor); }},
        {{"--colour-mode", "256", "--colour-mode", "true", "h", "o.png"},
         [](auto& o) { EXPECT_TRUE(o.bTrueColor); }},
        {{"--encodings", "hextile", "h", "o.png"},
         [](auto& o) { EXPECT_TRUE(o.bHextile && !o.bRRE && !o.bCopyRect); }},
        {{"--encodings", "rre", "h", "o.png"},
         [](auto& o) { EXPECT_TRUE(!o.bHextile && o.bRRE && !o.bCopyRect); }},
        {{"--encodings=copyrect,RRE", "h", "o.png"},
         [](auto& o) { EXPECT_TRUE(!o.bHextile && o.bRRE && o.bCopyRect); }},
        {{"--encodings", "", "h", "o.png"},
         [](auto& o) { EXPECT_TRUE(!o.bHextile && !o.bRRE && !o.bCopyRect); }},
        {{"--encodings", "raw", "h", "o.png"},
         [](auto& o) { EXPECT_TRUE(!o.bHextile && !o.bRRE && !o.bCopyRect); }},
        {{"--encodings", "hextile,rre,copyrect", "h", "o.png"},
         [](auto& o) {
             EXPECT_TRUE(o.bHextile && o.bRRE && o.bCopyRect);
             // Naming just the basic encodings leaves the extensions at their defaults.
             EXPECT_EQ(o.Extensions, TProtocolExtensions());
         }},
        {{"--encodings", "zrle,Tight,jpeg=6,cursor,resize,hextile", "h", "o.png"},
         [](auto& o) {
             EXPECT_TRUE(o.bHextile && !o.bRRE && !o.bCopyRect);
             EXPECT_TRUE(o.Extensions.bZRLE && o.Extensions.bTight && o.Extensions.bLocalCursor &&
                         o.Extensions.bRemoteResize);
             // The number comes from "jpeg=6"; UsageErrors has "jpeg=10" and an empty value
             // refused.
             EXPECT_EQ(o.Extensions.iTightJpegQuality, 6);
             EXPECT_FALSE(o.Extensions.bExtendedClipboard);
         }},
        {{"--frames", "5", "--fps", "1", "--timeout", "2", "h", "o.png"},
         [](auto& o) {
             EXPECT_EQ(o.iFrames, 5);
             EXPECT_EQ(o.iFPS, 1);
             EXPECT_EQ(o.iTimeoutSeconds, 2);
         }},
        {{"--fps=50", "--frames=1000000", "--timeout=86400", "h", "o.png"},
         [](auto& o) {
             // The three upper limits; one more of each (51, 1000001, 86401) is a usage error
             // below.
             EXPECT_EQ(o.iFPS, 50);
             EXPECT_EQ(o.iFrames, 1000000);
             EXPECT_EQ(o.iTimeoutSeconds, 86400);
         }},
        // Options after the operands, and "--" before an operand that
        // looks like an option.
        {{"h:3", "o.gif", "--fps", "10"},
         [](auto& o) {
             EXPECT_EQ(o.iFPS, 10);
             // "h:3" is display 3, so 5900 + 3.
             EXPECT_EQ(o.Server.iPort, 5903);
         }},
        {{"h", "--", "-o.png"}, [](auto& o) { EXPECT_EQ(o.sOutput, "-o.png"); }},
    };
    for (const TCase& Case : Cases) {
        std::string sLine;
        // Each argument is quoted so that an empty one, as in the "--encodings" case, can be seen
        // in the trace.
        for (const auto& s : Case.vArgs)
            sLine += "'" + s + "' ";
        SCOPED_TRACE(sLine);
        const auto Result = ParseArgs(Case.vArgs);
        // The options are worth checking only after a successful parse, so a refusal ends the test
        // here.
        ASSERT_EQ(Result.Action, TAction::Run) << Result.sError;
        Case.Check(Result.Options);
    }
}

TEST(SnapshotArgs, UsageErrors) {
    // Exactly two operands are required, and numbers must be plain digits within their range: a
    // sign, a fraction, trailing letters or an empty text is refused. Colour modes are matched by
    // case ("TRUE" fails), unlike encoding names. An empty item inside an encodings list is an
    // error, although a wholly empty list is accepted in the Options test.
    const std::vector<std::vector<std::string>> Cases = {
        {},
        {"host"},
        {"host", "o.png", "extra"},
        {"--frames"},
        {"host", "o.png", "--frames"},
        {"--frames", "0", "h", "o.png"},
        {"--frames", "-1", "h", "o.png"},
        {"--frames", "1000001", "h", "o.png"},
        {"--frames", "2x", "h", "o.png"},
        {"--frames", "", "h", "o.png"},
        {"--fps", "0", "h", "o.png"},
        {"--fps", "51", "h", "o.png"},
        {"--fps", "+5", "h", "o.png"},
        {"--timeout", "0", "h", "o.png"},
        {"--timeout", "86401", "h", "o.png"},
        {"--timeout", "1.5", "h", "o.png"},
        {"--colour-mode", "16", "h", "o.png"},
        {"--colour-mode", "TRUE", "h", "o.png"},
        {"--encodings", "zlib", "h", "o.png"},
        {"--encodings", "tight,jpeg=10", "h", "o.png"},
        {"--encodings", "jpeg=", "h", "o.png"},
        {"--encodings", "hextile,,rre", "h", "o.png"},
        {"--encodings", "hextile,", "h", "o.png"},
        {"--password-stdin=yes", "h", "o.png"},
        {"--password", "secret", "h", "o.png"},
        {"--password=secret", "h", "o.png"},
        {"--verbose", "h", "o.png"},
        {"-x", "h", "o.png"},
        {"h:100", "o.png"},
        {"h", "o.txt"},
    };
    for (const auto& vArgs : Cases) {
        std::string sLine;
        for (const auto& s : vArgs)
            sLine += "'" + s + "' ";
        SCOPED_TRACE(sLine);
        const auto Result = ParseArgs(vArgs);
        EXPECT_EQ(Result.Action, TAction::UsageError);
        EXPECT_FALSE(Result.sError.empty());
    }
}

TEST(SnapshotArgs, PasswordIsNeverTakenFromTheCommandLine) {
    const auto Result = ParseArgs({"--password", "secret", "h", "o.png"});
    ASSERT_EQ(Result.Action, TAction::UsageError);
    // The refusal has to point to the option that does work.
    EXPECT_NE(Result.sError.find("--password-stdin"), std::string::npos);
    // The refusal does not repeat the password back.
    EXPECT_EQ(Result.sError.find("secret"), std::string::npos);
}

TEST(SnapshotArgs, Help) {
    // Help is returned even when the line is otherwise complete, as in "h o.png -h", which would
    // run without its last argument.
    for (const auto& vArgs :
         std::vector<std::vector<std::string>>{{"--help"}, {"h", "o.png", "-h"}, {"--bogus", "--help"}}) {
        const auto Result = ParseArgs(vArgs);
        // The first problem found wins: "--bogus" comes before "--help".
        if (vArgs[0] == "--bogus")
            EXPECT_EQ(Result.Action, TAction::UsageError);
        else
            EXPECT_EQ(Result.Action, TAction::Help);
    }
    const std::string sUsage = TSnapshotArgs::UsageText("velkvnc-snapshot");
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the text begins with the usage line.
    EXPECT_EQ(sUsage.rfind("Usage: velkvnc-snapshot [OPTIONS] SERVER OUTPUT\n", 0), 0u);
    for (const char* sOption :
         {"--password-stdin", "--colour-mode", "--encodings", "--frames", "--fps", "--timeout", "--help"})
        EXPECT_NE(sUsage.find(sOption), std::string::npos) << sOption;
}

TEST(SnapshotArgs, ViaNamesTheGateway) {
    EXPECT_FALSE(ParseArgs({"h", "o.png"}).Options.Via);
    // The option is tried before the operands and between them, once in each value form, and has
    // to give the same gateway.
    for (const std::vector<std::string>& vArgs :
         {std::vector<std::string>{"--via", "alice@gw:2222", "h", "o.png"},
          std::vector<std::string>{"h", "--via=alice@gw:2222", "o.png"}}) {
        const auto Result = ParseArgs(vArgs);
        ASSERT_EQ(Result.Action, TAction::Run) << Result.sError;
        // Via is optional and is read through below, so the test must stop here if it is unset.
        ASSERT_TRUE(Result.Options.Via);
        EXPECT_EQ(Result.Options.Via->sUser, "alice");
        EXPECT_EQ(Result.Options.Via->sHost, "gw");
        EXPECT_EQ(Result.Options.Via->iPort, 2222);
    }
    // A gateway text that starts with a dash would be taken by ssh for an option instead of a
    // host. Port 0 and an empty text are refused as well.
    for (const char* sBad : {"-oProxyCommand=x", "gw:0", ""}) {
        const auto Result = ParseArgs({"--via", sBad, "h", "o.png"});
        EXPECT_EQ(Result.Action, TAction::UsageError) << sBad;
        EXPECT_NE(Result.sError.find("--via"), std::string::npos) << Result.sError;
    }
    // The option comes last here, with no value after it.
    EXPECT_EQ(ParseArgs({"h", "o.png", "--via"}).Action, TAction::UsageError);
    EXPECT_NE(TSnapshotArgs::UsageText("x").find("--via"), std::string::npos);
}
