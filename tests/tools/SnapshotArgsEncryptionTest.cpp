// velkvnc-snapshot's encryption options: --encryption, --ca,
// --accept-fingerprint, --user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/snapshot/SnapshotArgs.h"

TEST(SnapshotArgsEncryption, OptionsAndErrors) {
    // Two runs of 16 hex pairs make 32 bytes, the length of a SHA-256 digest; the short "abcd"
    // below is refused.
    const std::string sFingerprint = "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:"
                                     "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99";
    struct TCase {
        std::vector<std::string> vArgs;
        bool bAccepted;
        const char* sError; // part of the refusal
    };
    const TCase vCases[] = {
        {{"--encryption", "require", "--ca", "ca.pem", "--user", "me", "h", "o.png"}, true, ""},
        {{"--encryption=prefer", "--accept-fingerprint", sFingerprint, "h", "o.png"}, true, ""},
        {{"--encryption", "maybe", "h", "o.png"}, false, "--encryption must be"},
        {{"--ca=", "h", "o.png"}, false, "--ca needs a file name"},
        {{"--accept-fingerprint", "abcd", "h", "o.png"}, false, "SHA-256"},
        {{"h", "o.png", "--encryption"}, false, "--encryption needs a value"},
        {{"--encryption", "verified", "--allow-unverified", "h", "o.png"}, true, ""},
        {{"--allow-unverified=yes", "h", "o.png"}, false, "--allow-unverified takes no value"},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.vArgs.front());
        const TSnapshotArgs::TResult Result = TSnapshotArgs::Parse(c.vArgs);
        if (!c.bAccepted) {
            EXPECT_EQ(Result.Action, TSnapshotArgs::TAction::UsageError);
            // The expected text only has to occur somewhere in the message, so the other words are
            // free to change.
            EXPECT_NE(Result.sError.find(c.sError), std::string::npos) << Result.sError;
            continue;
        }
        // An accepted case is checked only for its Action here. A wrong refusal ends the whole
        // test, while a failed check in the branch above lets the next case run.
        ASSERT_EQ(Result.Action, TSnapshotArgs::TAction::Run) << Result.sError;
    }
    // The value options together, to show that each value lands in its own field.
    const auto Full = TSnapshotArgs::Parse({"--encryption", "require", "--ca", "ca.pem", "--user", "me",
                                            "--accept-fingerprint", sFingerprint, "h", "o.png"});
    EXPECT_EQ(Full.Options.Encryption, TEncryptionMode::Require);
    EXPECT_EQ(Full.Options.sCAFile, "ca.pem");
    EXPECT_EQ(Full.Options.sUser, "me");
    // The parser keeps the normalised form, so the expected text goes through the same function.
    EXPECT_EQ(Full.Options.sAcceptFingerprint, NormaliseFingerprint(sFingerprint));
    // Both settings stay off unless asked for.
    EXPECT_EQ(TSnapshotArgs::Parse({"h", "o.png"}).Options.Encryption, TEncryptionMode::Off);
    EXPECT_FALSE(TSnapshotArgs::Parse({"h", "o.png"}).Options.bAllowUnverified);
    // The mode name is matched without regard to case: the table has "verified", this line
    // "Verified".
    const auto Verified = TSnapshotArgs::Parse({"--encryption=Verified", "--allow-unverified", "h", "o.png"});
    EXPECT_EQ(Verified.Options.Encryption, TEncryptionMode::Verified);
    EXPECT_TRUE(Verified.Options.bAllowUnverified);
    EXPECT_NE(TSnapshotArgs::UsageText("velkvnc-snapshot").find("--accept-fingerprint"), std::string::npos);
}
