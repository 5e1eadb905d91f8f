// --encryption on the viewer's command line.
#include <gtest/gtest.h>

#include "app/CommandLine.h"

// Both spellings, "--encryption off" and "--encryption=Prefer", must give a mode, whatever the
// case of its first letter. Without the option the result is an empty optional, which differs from
// Off.
TEST(CommandLineEncryption, ModesAndErrors) {
    struct TCase {
        QStringList vArgs;
        bool bAccepted;
        std::optional<TEncryptionMode> Mode;
    };
    // The last two rows, an unknown word and a missing value, are refused; their Mode is never
    // compared.
    const TCase vCases[] = {
        {{}, true, std::nullopt}, // the preference decides
        {{"--encryption", "off", "host"}, true, TEncryptionMode::Off},
        {{"--encryption=Prefer", "host"}, true, TEncryptionMode::Prefer},
        {{"--encryption", "require"}, true, TEncryptionMode::Require},
        {{"--encryption", "verified", "host"}, true, TEncryptionMode::Verified},
        {{"--encryption", "always", "host"}, false, std::nullopt},
        {{"--encryption"}, false, std::nullopt},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.vArgs.join(' ').toStdString());
        const TCommandLine::TResult Result = TCommandLine::Parse(c.vArgs);
        if (!c.bAccepted) {
            EXPECT_EQ(Result.Action, TCommandLine::TAction::UsageError);
            continue;
        }
        // Ends the whole test at the first failing row; the trace above names that row.
        ASSERT_EQ(Result.Action, TCommandLine::TAction::Run) << Result.sError.toStdString();
        EXPECT_EQ(Result.Options.Encryption, c.Mode);
    }
    EXPECT_TRUE(TCommandLine::HelpText().contains(QStringLiteral("--encryption")));
}
