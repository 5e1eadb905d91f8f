/*
 * Checks the optional preferences kept in the [MoreSettings] section of the same INI file as the
 * basic ones. Most tests follow one path: store a file, read it into a TMoreSettings, change
 * fields, write, then look at the raw bytes and at a second object reading the same path. The rule
 * behind them is that values left at their defaults add nothing to the file, so a user who never
 * touches these options keeps the file byte for byte. Values outside their range are corrected on
 * reading, while a refused write raises EIniFileError.
 */
#include "settings/MoreSettings.h"

#include "platform/IniFile.h"
#include "settings/RegSettings.h"
#include "support/TempSettingsFile.h"

namespace {

using MoreSettingsTest = TempSettingsFile;

// The CRLF line ends are deliberate test data: comparing against these bytes also shows that a
// write does not convert the line ends of a file it found.
const QByteArray kBasicFile = "[VNCClient]\r\nTargetFPS=20\r\nCursor=0\r\nEncCopyRect=1\r\nEncRRE=1\r\n"
                              "EncHextile=1\r\nTrueColor=1\r\nSharedClipboard=1\r\n";

} // namespace

// Neither a [MoreSettings] header nor a key may appear when only defaults are saved. The flags are
// joined into one condition, so a new option that should be off by default needs adding to it; a
// failure does not say which flag was on.
TEST_F(MoreSettingsTest, DefaultsAreOffAndSavingThemLeavesTheFileAsItWas) {
    Store(kBasicFile);
    TMoreSettings Settings(sPath);
    Settings.ReadSettings();
    EXPECT_FALSE(Settings.EncZRLE || Settings.EncTight || Settings.RemoteResize || Settings.LocalCursor ||
                 Settings.SendWheel || Settings.ScaleToFit || Settings.ExtendedClipboard ||
                 Settings.Reconnect || Settings.ContinuousUpdates || Settings.AutoJpegQuality ||
                 Settings.ExtendedMouseButtons || Settings.DesktopName || Settings.RememberPasswords ||
                 Settings.ResizeRemoteToWindow);
    EXPECT_EQ(Settings.FullScreenMonitors, TMoreSettings::TFullScreenMonitors::Current);
    EXPECT_EQ(Settings.TightJpegQuality, TMoreSettings::kJpegOff);
    EXPECT_EQ(Settings.TightCompressLevel, TMoreSettings::kDefaultCompressLevel);
    EXPECT_EQ(Settings.Encryption, TMoreSettings::TEncryption::Off);
    Settings.WriteSettings();
    EXPECT_EQ(Stored(), kBasicFile);

    // No file at all stays no file.
    TMoreSettings Fresh(TempDir.filePath(QStringLiteral("none.ini")));
    // Reading a missing file gives defaults without raising, and writing those defaults must not
    // create the file.
    Fresh.ReadSettings();
    Fresh.WriteSettings();
    EXPECT_FALSE(QFile::exists(TempDir.filePath(QStringLiteral("none.ini"))));
}

// Objects are made afresh for each reading, so the values compared come from the file and not from
// memory.
TEST_F(MoreSettingsTest, ChangedValuesRoundTripBesideTheBasicPreferences) {
    Store(kBasicFile);
    {
        TMoreSettings Settings(sPath);
        Settings.ReadSettings();
        Settings.EncTight = true;
        Settings.TightJpegQuality = 6;
        Settings.TightCompressLevel = 9;
        Settings.Encryption = TMoreSettings::TEncryption::Require;
        Settings.ContinuousUpdates = true;
        Settings.AutoJpegQuality = true;
        Settings.DesktopName = true;
        Settings.RememberPasswords = true;
        Settings.ResizeRemoteToWindow = true;
        Settings.FullScreenMonitors = TMoreSettings::TFullScreenMonitors::All;
        Settings.WriteSettings();
    }
    // The new section is appended behind the basic one, whose bytes stay as they were.
    EXPECT_TRUE(Stored().startsWith(kBasicFile));
    EXPECT_TRUE(Stored().contains("[MoreSettings]"));
    EXPECT_FALSE(Stored().contains("ZRLE=")); // unchanged keys are not written
    EXPECT_TRUE(Stored().contains("DesktopName=1"));
    EXPECT_TRUE(Stored().contains("RememberPasswords=1"));
    EXPECT_TRUE(Stored().contains("ResizeRemoteToWindow=1"));
    // The enumeration is stored as a number, 1 for All. Changing the order of its values would
    // give saved files another meaning.
    EXPECT_TRUE(Stored().contains("FullScreenMonitors=1"));
    EXPECT_FALSE(Stored().contains("ExtendedMouseButtons="));

    TMoreSettings Again(sPath);
    Again.ReadSettings();
    EXPECT_TRUE(Again.EncTight);
    EXPECT_FALSE(Again.EncZRLE);
    EXPECT_EQ(Again.TightJpegQuality, 6);
    EXPECT_EQ(Again.TightCompressLevel, 9);
    EXPECT_EQ(Again.Encryption, TMoreSettings::TEncryption::Require);
    EXPECT_TRUE(Again.ContinuousUpdates);
    EXPECT_TRUE(Again.AutoJpegQuality);
    EXPECT_TRUE(Again.DesktopName);
    EXPECT_TRUE(Again.RememberPasswords);
    EXPECT_TRUE(Again.ResizeRemoteToWindow);
    EXPECT_EQ(Again.FullScreenMonitors, TMoreSettings::TFullScreenMonitors::All);
    EXPECT_FALSE(Again.ExtendedMouseButtons);
    Again.ExtendedMouseButtons = true;
    // DesktopName goes back to its default while the file still says 1. Skipping it as a default
    // would leave the old 1 in place, and the third object would read true.
    Again.DesktopName = false;
    Again.WriteSettings();
    TMoreSettings Third(sPath);
    Third.ReadSettings();
    EXPECT_TRUE(Third.ExtendedMouseButtons);
    EXPECT_FALSE(Third.DesktopName);
    EXPECT_TRUE(Stored().contains("ExtendedMouseButtons=1"));

    // The basic store reads the same file after two writes by the other one and must still find
    // its own values.
    TVNCRegSettings Basic(sPath);
    Basic.ReadSettings();
    EXPECT_EQ(Basic.TargetFPS(), 20);
    EXPECT_TRUE(Basic.EncHextile());
}

// Numbers are clamped to the nearer end: 42 becomes kMaxJpegQuality and -7 becomes 0. An
// encryption value that is no number falls back to Off, and a flag of 5 reads as true.
TEST_F(MoreSettingsTest, OutOfRangeAndBrokenValuesAreBroughtIntoRange) {
    Store("[MoreSettings]\nTightJpegQuality=42\nTightCompressLevel=-7\nEncryption=x\nZRLE=5\n");
    TMoreSettings Settings(sPath);
    Settings.ReadSettings();
    EXPECT_EQ(Settings.TightJpegQuality, TMoreSettings::kMaxJpegQuality);
    EXPECT_EQ(Settings.TightCompressLevel, 0);
    EXPECT_EQ(Settings.Encryption, TMoreSettings::TEncryption::Off);
    EXPECT_TRUE(Settings.EncZRLE);
}

// No file exists at first, so the first mode creates it and each later one has to replace the mode
// stored before. Off is missing here because it is the default, covered by the first test.
TEST_F(MoreSettingsTest, EncryptionModesRoundTrip) {
    for (const auto Mode : {TMoreSettings::TEncryption::Prefer, TMoreSettings::TEncryption::Require,
                            TMoreSettings::TEncryption::Verified}) {
        TMoreSettings Settings(sPath);
        Settings.Encryption = Mode;
        Settings.WriteSettings();
        TMoreSettings Again(sPath);
        Again.ReadSettings();
        EXPECT_EQ(Again.Encryption, Mode);
    }
}

// Reading from the unwritable place must not raise. The change to SendWheel is needed for the
// second half: with defaults alone there would be nothing to write, and so nothing to refuse.
TEST_F(MoreSettingsTest, ARefusedWriteRaisesAndReadingGivesDefaults) {
    TMoreSettings Settings(UnwritablePath());
    Settings.ReadSettings();
    EXPECT_FALSE(Settings.SendWheel);
    Settings.SendWheel = true;
    EXPECT_THROW(Settings.WriteSettings(), EIniFileError);
}

// Same rules for these two flags: absent while unchanged, 1 once set. The second write flips both
// at once, so RawKeyCodes has to return to false over a stored 1 while LockKeyLeds is added.
TEST_F(MoreSettingsTest, RawKeyCodesAndLockKeyLedsAreOffByDefaultAndRoundTrip) {
    Store(kBasicFile);
    {
        TMoreSettings Settings(sPath);
        Settings.ReadSettings();
        EXPECT_FALSE(Settings.RawKeyCodes);
        EXPECT_FALSE(Settings.LockKeyLeds);
        Settings.WriteSettings();
        EXPECT_EQ(Stored(), kBasicFile);
        Settings.RawKeyCodes = true;
        Settings.WriteSettings();
    }
    EXPECT_TRUE(Stored().contains("RawKeyCodes=1"));
    EXPECT_FALSE(Stored().contains("LockKeyLeds="));
    TMoreSettings Again(sPath);
    Again.ReadSettings();
    EXPECT_TRUE(Again.RawKeyCodes);
    EXPECT_FALSE(Again.LockKeyLeds);
    Again.LockKeyLeds = true;
    Again.RawKeyCodes = false;
    Again.WriteSettings();
    TMoreSettings Third(sPath);
    Third.ReadSettings();
    EXPECT_FALSE(Third.RawKeyCodes);
    EXPECT_TRUE(Third.LockKeyLeds);
}
