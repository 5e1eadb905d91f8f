/*
 * Runs TVNCRegSettings against ini files on disk and checks what it loads, refuses, saves and
 * reports. Most tests put text in place with Store, load it with ReadSettings, compare the seven
 * values as one TSnapshot and read the file back with Stored. A new object holds zeros until
 * ReadSettings, so tests of setters load first. Destroying an object with unsaved changes writes
 * the file, so inner blocks and closing reloads decide when, or whether, the file changes.
 */
#include "settings/RegSettings.h"

#include "platform/IniFile.h"
#include "support/TempSettingsFile.h"

#include <QDir>

#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using RegSettingsTest = TempSettingsFile;

// Gathers the seven values so that one EXPECT_EQ compares them together. The test tables fill it
// by position, so the field order matters: in {20, 0, true, false, true, true, true} the single
// false is EncRRE.
struct TSnapshot {
    int32_t iTargetFPS;
    int32_t iCursor;
    bool bEncCopyRect, bEncRRE, bEncHextile, bTrueColor, bSharedClipboard;

    bool operator==(const TSnapshot&) const = default;
};

// The braces fill TSnapshot in declaration order. Swapping two of the boolean getters would still
// compile and would only show in cases where the two differ.
TSnapshot Snapshot(const TVNCRegSettings& Settings) {
    return {Settings.TargetFPS(),  Settings.Cursor(),    Settings.EncCopyRect(),    Settings.EncRRE(),
            Settings.EncHextile(), Settings.TrueColor(), Settings.SharedClipboard()};
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// TSnapshot. The five booleans print as digits in field order: kDefaults gives "{fps 20, cursor 0,
// 11111}".
void PrintTo(const TSnapshot& s, std::ostream* os) {
    *os << "{fps " << s.iTargetFPS << ", cursor " << s.iCursor << ", " << s.bEncCopyRect << s.bEncRRE
        << s.bEncHextile << s.bTrueColor << s.bSharedClipboard << "}";
}

// What a load yields when the file supplies no usable value. It differs from the all-zero state of
// a new object in everything but the cursor, so a load that did nothing would be noticed.
const TSnapshot kDefaults{20, 0, true, true, true, true, true};

} // namespace

// The inner block destroys the object before Exists() is asked, so the destructor is covered by
// the check as well as the load.
TEST_F(RegSettingsTest, NoFileGivesTheDefaultsAndWritesNothing) {
    {
        TVNCRegSettings Settings(sPath);
        EXPECT_EQ(Snapshot(Settings), (TSnapshot{0, 0, false, false, false, false, false})); // before loading
        Settings.ReadSettings();
        EXPECT_EQ(Snapshot(Settings), kDefaults);
        EXPECT_FALSE(Settings.UnsavedChanges());
    }
    EXPECT_FALSE(Exists());
}

// Numbers that parse but lie outside the range are moved to the nearest limit: a frame rate of -5
// gives 1 and 100 gives 50, a cursor of 9 gives 4. Empty text, words and numbers too big for 32
// bits give the default instead. Hexadecimal is read in both spellings, 0x1E as 30 and $3 as 3. A
// boolean other than 0 or 1, such as 2, falls back to true.
TEST_F(RegSettingsTest, LoadCorrectsAndDefaultsEachValue) {
    const struct {
        const char* Content;
        TSnapshot Expected;
    } Cases[] = {
        {"[VNCClient]\nTargetFPS=0\n", {1, 0, true, true, true, true, true}},
        {"[VNCClient]\nTargetFPS=-5\n", {1, 0, true, true, true, true, true}},
        {"[VNCClient]\nTargetFPS=100\n", {50, 0, true, true, true, true, true}},
        {"[VNCClient]\nTargetFPS=-2147483648\n", {1, 0, true, true, true, true, true}},
        {"[VNCClient]\nTargetFPS=\n", kDefaults},
        {"[VNCClient]\nTargetFPS=fast\n", kDefaults},
        {"[VNCClient]\nTargetFPS=99999999999\n", kDefaults},
        {"[VNCClient]\nTargetFPS=0x1E\n", {30, 0, true, true, true, true, true}},
        {"[VNCClient]\nCursor=-1\n", {20, 0, true, true, true, true, true}},
        {"[VNCClient]\nCursor=9\n", {20, 4, true, true, true, true, true}},
        {"[VNCClient]\nCursor=$3\n", {20, 3, true, true, true, true, true}},
        {"[VNCClient]\nEncRRE=0\n", {20, 0, true, false, true, true, true}},
        {"[VNCClient]\nEncRRE=2\n", kDefaults},
        {"[VNCClient]\nEncRRE=\n", kDefaults},
        {"[VNCClient]\nEncRRE=no\n", kDefaults},
        {"[vncclient]\r\ntargetfps = "
         "33\r\nENCCOPYRECT=0\r\nenchextile=0\r\ntruecolor=0\r\nsharedclipboard=0\r\n",
         {33, 0, false, true, false, false, false}},
        {"[RecentHosts]\nTargetFPS=5\nEncRRE=0\n", kDefaults}, // another section's keys are not ours
        {"\x00\xFF\xFE garbage \x01", kDefaults},
    };
    for (const auto& Case : Cases) {
        Store(Case.Content);
        TVNCRegSettings Settings(sPath);
        // No row expects 7, so a value left over from before the load would also fail the
        // comparison below.
        Settings.SetTargetFPS(7); // loading clears the changed mark
        Settings.ReadSettings();
        EXPECT_EQ(Snapshot(Settings), Case.Expected) << Case.Content;
        EXPECT_FALSE(Settings.UnsavedChanges()) << Case.Content;
    }
}

// Setters do not clamp as loading does: 100 in a file becomes 50, while SetTargetFPS(51) leaves
// the 20 in place and sets no change mark. The tried values sit just outside 1 to 50 and 0 to 4,
// and at the ends of int32_t.
TEST_F(RegSettingsTest, SettersRefuseOutOfRangeValuesSilently) {
    const int32_t iMin = std::numeric_limits<int32_t>::min(), iMax = std::numeric_limits<int32_t>::max();
    for (const int32_t iBad : {0, 51, -1, iMin, iMax}) {
        TVNCRegSettings Settings(sPath);
        Settings.ReadSettings();
        Settings.SetTargetFPS(iBad);
        EXPECT_EQ(Settings.TargetFPS(), 20) << iBad;
        EXPECT_FALSE(Settings.UnsavedChanges()) << iBad;
    }
    for (const int32_t iBad : {-1, 5, iMin, iMax}) {
        TVNCRegSettings Settings(sPath);
        Settings.ReadSettings();
        Settings.SetCursor(iBad);
        EXPECT_EQ(Settings.Cursor(), 0) << iBad;
        EXPECT_FALSE(Settings.UnsavedChanges()) << iBad;
    }
    // Member function pointers let one loop drive both setters at the two ends of their ranges.
    const struct {
        void (TVNCRegSettings::*Set)(int32_t);
        int32_t (TVNCRegSettings::*Get)() const;
        int32_t iValue;
    } Accepted[] = {
        {&TVNCRegSettings::SetTargetFPS, &TVNCRegSettings::TargetFPS, 1},
        {&TVNCRegSettings::SetTargetFPS, &TVNCRegSettings::TargetFPS, 50},
        {&TVNCRegSettings::SetCursor, &TVNCRegSettings::Cursor, 0}, // equal to the current value
        {&TVNCRegSettings::SetCursor, &TVNCRegSettings::Cursor, 4},
    };
    for (const auto& Case : Accepted) {
        TVNCRegSettings Settings(sPath);
        Settings.ReadSettings();
        (Settings.*Case.Set)(Case.iValue);
        EXPECT_EQ((Settings.*Case.Get)(), Case.iValue);
        EXPECT_TRUE(Settings.UnsavedChanges()) << Case.iValue;
        // The reload also clears the change mark, so the destructor writes nothing and the next
        // round again starts without a file.
        Settings.ReadSettings(); // nothing was written: back to the file's values
    }
}

// Setting a boolean to the value it already has still counts as a change. The false round shows
// that setter and getter share a field, as the loaded value is true.
TEST_F(RegSettingsTest, BooleanSettersAlwaysMarkAChange) {
    const struct {
        const char* Name;
        void (TVNCRegSettings::*Set)(bool);
        bool (TVNCRegSettings::*Get)() const;
    } Setters[] = {
        {"EncCopyRect", &TVNCRegSettings::SetEncCopyRect, &TVNCRegSettings::EncCopyRect},
        {"EncRRE", &TVNCRegSettings::SetEncRRE, &TVNCRegSettings::EncRRE},
        {"EncHextile", &TVNCRegSettings::SetEncHextile, &TVNCRegSettings::EncHextile},
        {"TrueColor", &TVNCRegSettings::SetTrueColor, &TVNCRegSettings::TrueColor},
        {"SharedClipboard", &TVNCRegSettings::SetSharedClipboard, &TVNCRegSettings::SharedClipboard},
    };
    for (const auto& Setter : Setters) {
        for (const bool bValue : {true, false}) { // true equals the loaded default
            TVNCRegSettings Settings(sPath);
            Settings.ReadSettings();
            (Settings.*Setter.Set)(bValue);
            EXPECT_EQ((Settings.*Setter.Get)(), bValue) << Setter.Name;
            EXPECT_TRUE(Settings.UnsavedChanges()) << Setter.Name << " " << bValue;
            // Drops the change before destruction; a saved false would otherwise be loaded by the
            // next round.
            Settings.ReadSettings();
        }
    }
}

// Keys already present keep their place and spelling, here the lower-case cursor. Missing keys are
// added at the end of the section in a fixed order, with the file's CRLF line ends.
TEST_F(RegSettingsTest, SaveWritesAllSevenKeysAndLeavesTheRestAlone) {
    Store("; kept\r\n"
          "[RecentHosts]\r\n"
          "Count=1\r\n"
          "Host0=10.0.0.5\r\n"
          "Port0=5901\r\n"
          "\r\n"
          "[VNCClient]\r\n"
          "cursor=2\r\n"
          "Extra=stays\r\n");
    TVNCRegSettings Settings(sPath);
    Settings.ReadSettings();
    Settings.SetTargetFPS(25);
    Settings.SetEncRRE(false);
    Settings.SetSharedClipboard(false);
    Settings.WriteSettings();
    EXPECT_FALSE(Settings.UnsavedChanges());
    EXPECT_EQ(Stored(), "; kept\r\n"
                        "[RecentHosts]\r\n"
                        "Count=1\r\n"
                        "Host0=10.0.0.5\r\n"
                        "Port0=5901\r\n"
                        "\r\n"
                        "[VNCClient]\r\n"
                        "cursor=2\r\n"
                        "Extra=stays\r\n"
                        "TargetFPS=25\r\n"
                        "EncCopyRect=1\r\n"
                        "EncRRE=0\r\n"
                        "EncHextile=1\r\n"
                        "TrueColor=1\r\n"
                        "SharedClipboard=0\r\n");

    TVNCRegSettings Reloaded(sPath);
    Reloaded.ReadSettings();
    EXPECT_EQ(Snapshot(Reloaded), (TSnapshot{25, 2, true, false, true, true, false}));
}

// The save corrects the zero frame rate to 1 in the object too, so memory and file agree. Zero is
// a valid cursor and stays.
TEST_F(RegSettingsTest, SaveBringsTheFrameRateIntoRangeInTheObject) {
    // Never loaded: every field is still zero.
    TVNCRegSettings Settings(sPath);
    Settings.WriteSettings();
    EXPECT_EQ(Settings.TargetFPS(), 1);
    EXPECT_EQ(Stored(), "[VNCClient]\nTargetFPS=1\nCursor=0\nEncCopyRect=0\nEncRRE=0\nEncHextile=0\n"
                        "TrueColor=0\nSharedClipboard=0\n");
}

TEST_F(RegSettingsTest, DestructionSavesOnlyUnsavedChanges) {
    Store("[VNCClient]\nTargetFPS = 0x1E\n");
    {
        TVNCRegSettings Settings(sPath);
        Settings.ReadSettings();
        Settings.SetTargetFPS(0); // refused: nothing to save
    }
    // A save would have rewritten 0x1E as 30, so the unchanged text proves that none took place.
    EXPECT_EQ(Stored(), "[VNCClient]\nTargetFPS = 0x1E\n");
    {
        TVNCRegSettings Settings(sPath);
        Settings.ReadSettings();
        // The value is already true, but the call sets the change mark, and leaving the block then
        // saves. The existing line keeps its spaces around the equals sign.
        Settings.SetTrueColor(true);
    }
    EXPECT_EQ(Stored(), "[VNCClient]\nTargetFPS = 30\nCursor=0\nEncCopyRect=1\nEncRRE=1\nEncHextile=1\n"
                        "TrueColor=1\nSharedClipboard=1\n");
}

TEST_F(RegSettingsTest, RefusedSaveRaisesAndKeepsTheChangeMark) {
    const QString sBad = UnwritablePath();
    TVNCRegSettings Settings(sBad);
    // Loading from this path raises nothing and gives the defaults; only the save reports the
    // failure.
    Settings.ReadSettings();
    EXPECT_EQ(Snapshot(Settings), kDefaults);
    Settings.SetEncHextile(false);
    try {
        Settings.WriteSettings();
        ADD_FAILURE() << "the save did not fail";
    } catch (const EIniFileError& E) {
        EXPECT_EQ(std::string(E.what()), "Unable to write to " + sBad.toStdString());
    }
    // The mark must survive a failed save, since it is what makes the destructor try again.
    EXPECT_TRUE(Settings.UnsavedChanges());
    // Destroying it now tries once more and must swallow the error.
}

TEST_F(RegSettingsTest, TheDefaultFileIsVelkVNCIniInTheWorkingDirectory) {
    // The working directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const QString sOldDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(TempDir.path()));
    {
        TVNCRegSettings Settings;
        EXPECT_EQ(Settings.FileName(), "./VelkVNC.ini");
        Settings.ReadSettings();
        Settings.SetCursor(3);
        Settings.WriteSettings();
    }
    EXPECT_TRUE(Stored().contains("Cursor=3\n"));

    // A working directory where nothing can be created: the message names the
    // file as the program does.
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/proc")));
    TVNCRegSettings Settings;
    Settings.ReadSettings();
    EXPECT_EQ(Snapshot(Settings), kDefaults);
    try {
        // An explicit save writes even though nothing was changed after the load.
        Settings.WriteSettings();
        ADD_FAILURE() << "the save did not fail";
    } catch (const EIniFileError& E) {
        EXPECT_STREQ(E.what(), "Unable to write to ./VelkVNC.ini");
    }
    ASSERT_TRUE(QDir::setCurrent(sOldDir));
}

TEST_F(RegSettingsTest, AFullDiskKeepsTheKeysWrittenBeforeIt) {
    // A file size limit stands in for a full disk: each write replaces the
    // whole file, which grows key by key until the limit refuses one.
    const QByteArray ThreeKeys = "[VNCClient]\nTargetFPS=20\nCursor=0\nEncCopyRect=1\n";
    TVNCRegSettings Settings(sPath);
    Settings.ReadSettings();
    Settings.SetEncRRE(false);

    rlimit OldLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &OldLimit), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write beyond the limit fail with
    // an error that the save can report.
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Limit = OldLimit;
    // The three keys with their section line take 48 bytes, so the limit is 52. Adding
    // "EncRRE=0\n" would need 57 and is refused. Only the soft limit is lowered, which allows it
    // to be raised again.
    Limit.rlim_cur = static_cast<rlim_t>(ThreeKeys.size() + 4);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Limit), 0);
    bool bRaised = false;
    try {
        Settings.WriteSettings();
    } catch (const EIniFileError&) {
        bRaised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &OldLimit);
    // The limit is lifted before the handler returns, and both before the checks, whose output may
    // itself go to a file.
    std::signal(SIGXFSZ, OldHandler);

    EXPECT_TRUE(bRaised);
    EXPECT_TRUE(Settings.UnsavedChanges());
    EXPECT_EQ(Stored(), ThreeKeys); // whole keys only, never half a file
    // Hidden files are listed too, so a temporary file left behind by the refused write would show
    // up.
    EXPECT_EQ(QDir(TempDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"VelkVNC.ini"});
}
