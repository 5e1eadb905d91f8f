// The program's answers on the command line in the user's language: --help
// and a usage error in German and French, word for word the English texts
// under the C and English locales and when the catalogues cannot be found.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "support/ProgramRun.h"

namespace {

// Runs the built viewer with LANG set to sLang and nothing else naming a
// language.
TProgramRun RunIn(const std::string& sLang, std::vector<std::string> vArgs,
                  const std::string& sProgram = VELK_BINARY_DIR "/velkvnc") {
    TProgramRun Run;
    Run.vArgs = {"env", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "LANGUAGE", "LANG=" + sLang, sProgram};
    Run.vArgs.insert(Run.vArgs.end(), vArgs.begin(), vArgs.end());
    Run.iTimeoutMS = 20000;
    Run.Run();
    return Run;
}

const std::string kEnglishHelp = TCommandLine::HelpText().toStdString();

} // namespace

TEST(CommandLineLanguageTest, HelpInGerman) {
    const TProgramRun Run = RunIn("de_DE.UTF-8", {"--help"});
    ASSERT_EQ(Run.iExitCode, 0) << Run.Describe();
    EXPECT_EQ(Run.sOutput.rfind("Aufruf: velkvnc [OPTIONEN] [SERVER]\n", 0), 0u) << Run.sOutput;
    EXPECT_NE(
        Run.sOutput.find("  --password-stdin     das Kennwort aus der ersten Zeile der Standardeingabe\n"),
        std::string::npos)
        << Run.sOutput;
    EXPECT_NE(Run.sOutput.find("  -h, --help           diese Hilfe ausgeben und beenden\n"),
              std::string::npos);
    EXPECT_EQ(Run.sError, "");
}

TEST(CommandLineLanguageTest, HelpInFrench) {
    const TProgramRun Run = RunIn("fr_FR.UTF-8", {"-h"});
    ASSERT_EQ(Run.iExitCode, 0) << Run.Describe();
    EXPECT_EQ(Run.sOutput.rfind("Utilisation : velkvnc [OPTIONS] [SERVEUR]\n", 0), 0u) << Run.sOutput;
    EXPECT_NE(Run.sOutput.find("afficher cette aide et quitter\n"), std::string::npos) << Run.sOutput;
}

TEST(CommandLineLanguageTest, UsageErrorsInGermanAndFrench) {
    const TProgramRun German = RunIn("de_DE.UTF-8", {"--fps", "99"});
    EXPECT_EQ(German.iExitCode, 2) << German.Describe();
    EXPECT_EQ(German.sError, "velkvnc: --fps muss eine Zahl von 1 bis 50 sein\n");
    const TProgramRun French = RunIn("fr_FR.UTF-8", {"--listen", "0.0.0.0:x", "host"});
    EXPECT_EQ(French.iExitCode, 2) << French.Describe();
    EXPECT_EQ(French.sError.rfind("velkvnc: --listen \u00ab\u00a00.0.0.0:x\u00a0\u00bb incorrect\u00a0: ", 0),
              0u)
        << French.sError;
}

TEST(CommandLineLanguageTest, CAndEnglishLocalesGiveTheEnglishTexts) {
    for (const std::string sLang : {"C", "C.UTF-8", "POSIX", "en_US.UTF-8", "en_GB.UTF-8"}) {
        SCOPED_TRACE(sLang);
        const TProgramRun Help = RunIn(sLang, {"--help"});
        EXPECT_EQ(Help.iExitCode, 0) << Help.Describe();
        EXPECT_EQ(Help.sOutput, kEnglishHelp);
        const TProgramRun Error = RunIn(sLang, {"--fps", "0"});
        EXPECT_EQ(Error.sError, "velkvnc: --fps must be a number from 1 to 50\n");
    }
}

TEST(CommandLineLanguageTest, ALanguageWithoutCatalogueGivesTheEnglishTexts) {
    const TProgramRun Run = RunIn("es_ES.UTF-8", {"--help"});
    EXPECT_EQ(Run.iExitCode, 0) << Run.Describe();
    EXPECT_EQ(Run.sOutput, kEnglishHelp);
    EXPECT_EQ(Run.sError, "");
}

TEST(CommandLineLanguageTest, WithoutItsCataloguesTheProgramSpeaksEnglish) {
    // A copy of the program with no translations folder beside it, nor a
    // share/velkvnc one above.
    char szDir[] = "/tmp/velk-nocat.XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    const std::filesystem::path Dir(szDir);
    std::filesystem::create_directory(Dir / "bin");
    const std::filesystem::path Program = Dir / "bin" / "velkvnc";
    std::filesystem::copy_file(VELK_BINARY_DIR "/velkvnc", Program);
    const TProgramRun Run = RunIn("de_DE.UTF-8", {"--help"}, Program.string());
    std::filesystem::remove_all(Dir);
    EXPECT_EQ(Run.iExitCode, 0) << Run.Describe();
    EXPECT_EQ(Run.sOutput, kEnglishHelp);
    EXPECT_EQ(Run.sError, "");
}
