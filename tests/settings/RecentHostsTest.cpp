/*
 * Checks the list of recently used hosts, first in memory and then as the [RecentHosts] section of
 * the settings file. New entries go to the front, so index 0 is the latest one, and operations
 * with an index outside the list change nothing. Save writes Count and numbered Port and Host
 * keys; Load replaces the whole list and trusts Count only between 0 and 1000, filling gaps with
 * an empty host and port 5900. The last tests let the list and TVNCRegSettings write the same file
 * in turn, where neither may disturb the section of the other.
 */
#include "settings/RecentHosts.h"

#include "platform/IniFile.h"
#include "settings/RegSettings.h"
#include "support/TempSettingsFile.h"

#include <functional>
#include <sys/stat.h>
#include <vector>

namespace {

using RecentHostsTest = TempSettingsFile;

// Lists are written as host names only; every test entry uses port 5900 + i.
TRecentHosts MakeList(const std::vector<QString>& Hosts) {
    // Add inserts at the front, so the names are added from last to first: for A, B, C it adds C,
    // B, A and the list reads A, B, C. The path is only a placeholder, since lists made here are
    // neither loaded nor saved.
    TRecentHosts List(QStringLiteral("/nonexistent/never-used.ini"));
    for (auto it = Hosts.rbegin(); it != Hosts.rend(); ++it)
        List.Add(*it, 1);
    return List;
}

// Drops the ports, so comparisons made through it see only names and their order.
std::vector<QString> HostsOf(const TRecentHosts& List) {
    std::vector<QString> Hosts;
    for (int32_t i = 0; i < List.Count(); ++i)
        Hosts.push_back(List.Items(i).sHostName);
    return Hosts;
}

// One operation on a list: the names before it, the call itself and the names after it.
struct TListCase {
    const char* Name;
    std::vector<QString> Before;
    std::function<void(TRecentHosts&)> Change;
    std::vector<QString> After;
};

} // namespace

TEST(RecentHosts, ListOperations) {
    const std::vector<QString> ABCD{"A", "B", "C", "D"};
    // MoveTo(from, to) takes the entry out and puts it back at the target index, and those between
    // shift by one: MoveTo(0, 3) turns A B C D into B C D A. Swap exchanges just the two ends,
    // giving D B C A. For four entries the index 4 is already outside, and both arguments have to
    // be valid or the list stays as it is.
    const TListCase Cases[] = {
        {"Add puts the new entry first",
         {"A", "B", "C"},
         [](TRecentHosts& l) { l.Add("D", 1); },
         {"D", "A", "B", "C"}},
        {"Add keeps duplicates", {"A", "B"}, [](TRecentHosts& l) { l.Add("A", 1); }, {"A", "A", "B"}},
        {"Add to an empty list", {}, [](TRecentHosts& l) { l.Add("", 1); }, {""}},
        {"MoveTo(3, 0)", ABCD, [](TRecentHosts& l) { l.MoveTo(3, 0); }, {"D", "A", "B", "C"}},
        {"MoveTo(2, 1) leaves the ends alone",
         ABCD,
         [](TRecentHosts& l) { l.MoveTo(2, 1); },
         {"A", "C", "B", "D"}},
        {"MoveTo(1, 0)", {"A", "B"}, [](TRecentHosts& l) { l.MoveTo(1, 0); }, {"B", "A"}},
        {"MoveTo(0, 3) moves back, the rest forward",
         ABCD,
         [](TRecentHosts& l) { l.MoveTo(0, 3); },
         {"B", "C", "D", "A"}},
        {"MoveTo(1, 2)", ABCD, [](TRecentHosts& l) { l.MoveTo(1, 2); }, {"A", "C", "B", "D"}},
        {"MoveTo(0, 0)", ABCD, [](TRecentHosts& l) { l.MoveTo(0, 0); }, ABCD},
        {"MoveTo(4, 0)", ABCD, [](TRecentHosts& l) { l.MoveTo(4, 0); }, ABCD},
        {"MoveTo(0, 4)", ABCD, [](TRecentHosts& l) { l.MoveTo(0, 4); }, ABCD},
        {"MoveTo(-1, 0)", ABCD, [](TRecentHosts& l) { l.MoveTo(-1, 0); }, ABCD},
        {"Remove(1)", {"A", "B", "C"}, [](TRecentHosts& l) { l.Remove(1); }, {"A", "C"}},
        {"Remove the last", {"A", "B", "C"}, [](TRecentHosts& l) { l.Remove(2); }, {"A", "B"}},
        {"Remove(-1)", {"A", "B", "C"}, [](TRecentHosts& l) { l.Remove(-1); }, {"A", "B", "C"}},
        {"Remove(Count)", {"A", "B", "C"}, [](TRecentHosts& l) { l.Remove(3); }, {"A", "B", "C"}},
        {"Remove from an empty list", {}, [](TRecentHosts& l) { l.Remove(0); }, {}},
        {"Swap(0, 3)", ABCD, [](TRecentHosts& l) { l.Swap(0, 3); }, {"D", "B", "C", "A"}},
        {"Swap(3, 4)", ABCD, [](TRecentHosts& l) { l.Swap(3, 4); }, ABCD},
        {"Swap(-1, 0)", ABCD, [](TRecentHosts& l) { l.Swap(-1, 0); }, ABCD},
        {"SetItems(1)",
         {"A", "B"},
         [](TRecentHosts& l) {
             l.SetItems(1, {"X", 1});
         },
         {"A", "X"}},
        {"SetItems(2)",
         {"A", "B"},
         [](TRecentHosts& l) {
             // Index 2 equals Count here. SetItems replaces existing entries only and does not
             // append.
             l.SetItems(2, {"X", 1});
         },
         {"A", "B"}},
        {"SetItems(-1)",
         {"A", "B"},
         [](TRecentHosts& l) {
             l.SetItems(-1, {"X", 1});
         },
         {"A", "B"}},
    };
    // Each row starts from a new list, so the rows don't depend on their order.
    for (const TListCase& Case : Cases) {
        TRecentHosts List = MakeList(Case.Before);
        Case.Change(List);
        EXPECT_EQ(HostsOf(List), Case.After) << Case.Name;
    }
}

TEST(RecentHosts, EntriesAreCopiesAndOutsideIndexesGiveEmptyItems) {
    TRecentHosts List(QStringLiteral("/nonexistent/never-used.ini"));
    List.Add("10.0.0.5", 5901);
    List.Add("second", 5902);
    EXPECT_EQ(List.Items(1), (THostItem{"10.0.0.5", 5901}));
    THostItem Copy = List.Items(0);
    Copy.iPort = 1;
    EXPECT_EQ(List.Items(0).iPort, 5902);
    // -1 and 2 are the nearest indexes outside a list of two. They give a default item instead of
    // failing.
    for (const int32_t iBad : {-1, 2, 1000})
        EXPECT_EQ(List.Items(iBad), THostItem{}) << iBad;
}

TEST(RecentHosts, FindIndexFoldsOnlyAsciiLetters) {
    TRecentHosts List(QStringLiteral("/nonexistent/never-used.ini"));
    List.Add(QString::fromUtf16(u"m\u00FCller-PC"), 5900);
    List.Add("Server.Example", 5901);
    List.Add("server.example", 5901); // a duplicate further up: the lowest index wins
    List.Add("other", 5900);
    const struct {
        const char16_t* Host;
        int32_t iPort;
        int32_t iExpected;
    } Cases[] = {
        {u"SERVER.EXAMPLE", 5901, 1},
        {u"server.example", 5901, 1},
        {u"server.example", 5900, -1},
        {u"server.example ", 5901, -1},
        {u"M\u00FCLLER-pc", 5900, 3},
        {u"m\u00DCller-PC", 5900, -1}, // only A to Z fold
        {u"", 5900, -1},
        {u"other", 5900, 0},
    };
    for (const auto& Case : Cases) {
        const QString sHost = QString::fromUtf16(Case.Host);
        EXPECT_EQ(List.FindIndex(sHost, Case.iPort), Case.iExpected) << sHost.toStdString();
    }
    // An empty name with port 0 finds nothing in an empty list: there is no match with a default
    // item.
    EXPECT_EQ(TRecentHosts("/nonexistent/x.ini").FindIndex("", 0), -1);
}

// Values pass through unchanged, even ports that no connection could use.
TEST_F(RecentHostsTest, SaveAndLoadKeepEveryEntry) {
    TRecentHosts List(sPath);
    List.Add("", 0);
    List.Add(QString::fromUtf16(u"h\u00F6st=with=equals"), 70000); // not checked: stored as it stands
    List.Add("fe80::1", -1);
    List.Add("10.0.0.5", 5901);
    List.Save();
    // The last entry added is written as number 0, with Port before Host. In Host2 only the first
    // equals sign separates key and value; the others belong to the name, which is stored as
    // UTF-8.
    EXPECT_EQ(Stored(),
              QByteArray("[RecentHosts]\nCount=4\nPort0=5901\nHost0=10.0.0.5\nPort1=-1\nHost1=fe80::1\n"
                         "Port2=70000\nHost2=h\xC3\xB6st=with=equals\nPort3=0\nHost3=\n"));

    TRecentHosts Loaded(sPath);
    // This entry must be gone afterwards, since Load replaces the list rather than adding to it.
    Loaded.Add("replaced", 1);
    Loaded.Load();
    ASSERT_EQ(Loaded.Count(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Loaded.Items(i), List.Items(i)) << i;
}

// Save overwrites Count and the entries it has, here 0 and 1, in place. The keys numbered 2 to 4
// remain in the file, and Count=2 is what keeps Load from bringing them back.
TEST_F(RecentHostsTest, SavingAShorterListLeavesStaleKeys) {
    const QByteArray Five =
        "[RecentHosts]\nCount=5\n"
        "Port0=1\nHost0=a\nPort1=2\nHost1=b\nPort2=3\nHost2=c\nPort3=4\nHost3=d\nPort4=5\nHost4=e\n";
    Store(Five);
    TRecentHosts List(sPath);
    List.Add("y", 20);
    List.Add("x", 10);
    List.Save();
    EXPECT_EQ(Stored(), QByteArray(Five)
                            .replace("Count=5", "Count=2")
                            .replace("Port0=1\nHost0=a", "Port0=10\nHost0=x")
                            .replace("Port1=2\nHost1=b", "Port1=20\nHost1=y"));
    List.Load();
    EXPECT_EQ(HostsOf(List), (std::vector<QString>{"x", "y"}));

    TRecentHosts Empty(sPath);
    Store("");
    Empty.Save();
    EXPECT_EQ(Stored(), "[RecentHosts]\nCount=0\n");
}

// Load does not raise on damaged content. A missing host becomes an empty name, a missing or
// unusable port 5900; 0x170C is that same number in hexadecimal. Hosts are cut to 2047 characters.
// A Count that is negative, above 1000 or no number gives an empty list, even with a Host0
// present. The binary sample has an explicit length of 19 because it begins with a zero byte.
TEST_F(RecentHostsTest, LoadTakesDamagedFilesAsTheyStand) {
    const QString sLongHost(3000, u'h');
    const struct {
        const char* Name;
        QByteArray Content;
        std::vector<THostItem> Expected;
    } Cases[] = {
        {"no section", "[VNCClient]\nTargetFPS=20\n", {}},
        {"missing entries", "[RecentHosts]\nCount=2\nHost0=a\n", {{"a", 5900}, {"", 5900}}},
        {"bad ports",
         "[RecentHosts]\nCount=3\nPort0=\nPort1=http\nPort2=0x170C\n",
         {{"", 5900}, {"", 5900}, {"", 5900}}},
        {"case of names", "[recenthosts]\ncount=1\nhost0=A\nPORT0=1\n", {{"A", 1}}},
        {"entries beyond Count", "[RecentHosts]\nCount=1\nHost0=a\nHost1=b\n", {{"a", 5900}}},
        {"long host",
         "[RecentHosts]\nCount=1\nHost0=" + sLongHost.toUtf8() + "\n",
         {{sLongHost.left(2047), 5900}}},
        {"negative Count", "[RecentHosts]\nCount=-3\nHost0=a\n", {}},
        {"huge Count", "[RecentHosts]\nCount=2147483647\nHost0=a\n", {}},
        {"Count over the limit", "[RecentHosts]\nCount=1001\nHost0=a\n", {}},
        {"Count not a number", "[RecentHosts]\nCount=many\nHost0=a\n", {}},
        {"binary", QByteArray("\0\xFF[RecentHosts\n\x01=\x02\n", 19), {}},
    };
    for (const auto& Case : Cases) {
        Store(Case.Content);
        TRecentHosts List(sPath);
        // Gives Load something to clear, so that rows expecting nothing fail if the old content
        // survives.
        List.Add("stale", 1);
        List.Load();
        // Must stop the test on a mismatch, because the loop indexes Expected by the list's own
        // count.
        ASSERT_EQ(List.Count(), static_cast<int32_t>(Case.Expected.size())) << Case.Name;
        for (int32_t i = 0; i < List.Count(); ++i)
            EXPECT_EQ(List.Items(i), Case.Expected[static_cast<size_t>(i)]) << Case.Name << " " << i;
    }

    // 1000 is the highest Count accepted, against 1001 in the table. No entry has keys here, so
    // the last one, index 999, shows the fill-in values.
    Store("[RecentHosts]\nCount=1000\n");
    TRecentHosts Full(sPath);
    Full.Load();
    EXPECT_EQ(Full.Count(), 1000);
    EXPECT_EQ(Full.Items(999), (THostItem{"", 5900}));
}

TEST_F(RecentHostsTest, MissingFileLoadsEmptyAndRefusedSaveRaises) {
    TRecentHosts List(sPath);
    List.Load();
    EXPECT_EQ(List.Count(), 0);
    EXPECT_FALSE(Exists());

    const QString sBad = UnwritablePath();
    TRecentHosts Bad(sBad);
    Bad.Add("a", 1);
    try {
        Bad.Save();
        // Reached only when Save returns normally; without it a save that wrongly succeeds would
        // pass unnoticed.
        ADD_FAILURE() << "the save did not fail";
    } catch (const EIniFileError& E) {
        EXPECT_EQ(std::string(E.what()), "Unable to write to " + sBad.toStdString());
    }
    // The failed save leaves the list in memory intact.
    EXPECT_EQ(Bad.Count(), 1);
}

TEST_F(RecentHostsTest, SharesTheFileWithThePreferences) {
    TVNCRegSettings Settings(sPath);
    Settings.ReadSettings();
    Settings.SetTargetFPS(42);
    Settings.WriteSettings();

    TRecentHosts List(sPath);
    List.Add("10.0.0.5", 5901);
    List.Save();

    // Settings was read before the list was saved and knows nothing of that section. Its second
    // write must therefore change the file as it now stands instead of putting back the earlier
    // content.
    Settings.SetCursor(2);
    Settings.WriteSettings();

    TVNCRegSettings Settings2(sPath);
    Settings2.ReadSettings();
    EXPECT_EQ(Settings2.TargetFPS(), 42);
    EXPECT_EQ(Settings2.Cursor(), 2);
    TRecentHosts List2(sPath);
    List2.Load();
    EXPECT_EQ(HostsOf(List2), std::vector<QString>{"10.0.0.5"});
    // Starting without a file, the preferences write their complete set of keys, not just
    // TargetFPS. The blank line separates the section added later.
    EXPECT_EQ(Stored(),
              "[VNCClient]\nTargetFPS=42\nCursor=2\nEncCopyRect=1\nEncRRE=1\nEncHextile=1\nTrueColor=1\n"
              "SharedClipboard=1\n\n[RecentHosts]\nCount=1\nPort0=5901\nHost0=10.0.0.5\n");
}

// A settings file made read-only by its owner: both stores report the
// refused save as before, and the file keeps every byte.
TEST_F(RecentHostsTest, AReadOnlySettingsFileRefusesBothStoresAndKeepsItsBytes) {
    const QByteArray Content = "[VNCClient]\nTargetFPS=7\n[RecentHosts]\nCount=1\nPort0=5901\nHost0=old\n";
    Store(Content);
    // chmod takes the path as bytes, so it is converted with the encoding Qt itself uses for file
    // names.
    const QByteArray Path = QFile::encodeName(sPath);
    ASSERT_EQ(::chmod(Path.constData(), 0444), 0);
    const std::string sMessage = "Unable to write to " + sPath.toStdString();
    {
        TVNCRegSettings Settings(sPath);
        Settings.ReadSettings();
        EXPECT_EQ(Settings.TargetFPS(), 7);
        Settings.SetTargetFPS(42);
        try {
            Settings.WriteSettings();
            ADD_FAILURE() << "the save did not fail";
        } catch (const EIniFileError& E) {
            EXPECT_EQ(std::string(E.what()), sMessage);
        }
        // A refused write keeps both the new value and the mark that it is unsaved, so a later
        // attempt can still store it.
        EXPECT_TRUE(Settings.UnsavedChanges());
        EXPECT_EQ(Settings.TargetFPS(), 42);

        TRecentHosts List(sPath);
        List.Load();
        List.Add("new", 5902);
        try {
            List.Save();
            ADD_FAILURE() << "the save did not fail";
        } catch (const EIniFileError& E) {
            EXPECT_EQ(std::string(E.what()), sMessage);
        }
        EXPECT_EQ(List.Count(), 2);
        // The settings store's destructor tries once more, quietly.
    }
    // Checked after the block on purpose: both objects are gone by now, so the attempt made in the
    // destructor is covered too.
    EXPECT_EQ(Stored(), Content);

    // With write permission back, a new store saves normally. Host0=old proves that the entry
    // added above never reached the file and that the list section survives the write.
    ASSERT_EQ(::chmod(Path.constData(), 0644), 0);
    TVNCRegSettings Settings(sPath);
    Settings.ReadSettings();
    Settings.SetTargetFPS(42);
    Settings.WriteSettings();
    EXPECT_FALSE(Settings.UnsavedChanges());
    EXPECT_TRUE(Stored().contains("TargetFPS=42\n"));
    EXPECT_TRUE(Stored().contains("Host0=old\n"));
}
