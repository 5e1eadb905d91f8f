// Saved connections: ours round-trip; files as other viewers write them open
// with what they share; damaged and oversized files are refused with a reason.
#include "settings/ConnectionFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test a temporary folder of its own, removed with the fixture, so files written by one
// test are not seen by another.
class ConnectionFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(TempDir.isValid()); }

    // Writes the bytes unchanged and returns the path. A second call in the same test replaces the
    // file. The checks are EXPECT because gtest's ASSERT macros need a function returning void.
    // File closes on return, so the content is on disk before the caller reads it. The name
    // office.vnc matters: the refusal tests look for it in the error text.
    QString Store(const QByteArray& Content) const {
        const QString sPath = TempDir.filePath(QStringLiteral("office.vnc"));
        QFile File(sPath);
        EXPECT_TRUE(File.open(QIODevice::WriteOnly));
        EXPECT_EQ(File.write(Content), Content.size());
        return sPath;
    }

    QTemporaryDir TempDir;
};

// Host and port travel as one string: the "::5902" stays inside sHost and iPort remains 0. Text()
// is checked as well as the loaded object, since a password key in the output would not show in
// the fields compared.
TEST_F(ConnectionFileTest, OursRoundTripsWithEveryOptionAndNoPassword) {
    TConnectionFile Saved;
    Saved.sHost = QStringLiteral("[2001:db8::5]::5902");
    Saved.sUserName = QStringLiteral("alice");
    Saved.Options.bHasEncodings = true;
    Saved.Options.sEncodings = QStringLiteral("hextile,zrle,jpeg=6");
    Saved.Options.sEncryption = QStringLiteral("require");
    Saved.Options.bViewOnly = true;
    Saved.Options.bScaleToFit = true;
    Saved.Options.bContinuousUpdates = true;
    const QString sPath = TempDir.filePath(QStringLiteral("saved.vnc"));
    ASSERT_EQ(Saved.Write(sPath), QString());

    TConnectionFile Loaded;
    ASSERT_EQ(Loaded.Read(sPath), QString());
    EXPECT_EQ(Loaded.sHost, Saved.sHost);
    EXPECT_EQ(Loaded.iPort, 0);
    EXPECT_EQ(Loaded.sUserName, Saved.sUserName);
    EXPECT_EQ(Loaded.Options, Saved.Options);
    EXPECT_EQ(Loaded.iIgnoredCount, 0);
    EXPECT_FALSE(Loaded.bHasPassword);
    EXPECT_FALSE(Saved.Text().toLower().contains("password"));
    EXPECT_TRUE(Saved.Text().startsWith("[Connection]\nHost=[2001:db8::5]::5902\n"));

    // An empty encoding list (Raw alone) stays apart from no list at all.
    Saved.Options.sEncodings.clear();
    // Loaded still holds "hextile,zrle,jpeg=6" from the first read, so the empty result also shows
    // that Read replaces old values. bHasEncodings is what tells an empty list from a missing one.
    ASSERT_EQ(Saved.Write(sPath), QString());
    ASSERT_EQ(Loaded.Read(sPath), QString());
    EXPECT_TRUE(Loaded.Options.bHasEncodings);
    EXPECT_TRUE(Loaded.Options.sEncodings.isEmpty());
}

// A sample file and what Read must make of it. vIgnored names the skipped keys as section/key, in
// the spelling of the file.
struct TForeignCase {
    const char* szName;
    QByteArray Text;
    const char* szHost;
    int iPort;
    bool bPassword;
    QStringList vIgnored;
};

class ForeignConnectionFile : public ConnectionFileTest,
                              public ::testing::WithParamInterface<TForeignCase> {};

// Unknown keys do not make Read fail: they are listed and counted, and the text for the user is
// empty exactly when nothing was skipped.
TEST_P(ForeignConnectionFile, OpensWithTheKeysItShares) {
    const TForeignCase& Case = GetParam();
    TConnectionFile File;
    ASSERT_EQ(File.Read(Store(Case.Text)), QString());
    EXPECT_EQ(File.sHost.toStdString(), Case.szHost);
    EXPECT_EQ(File.iPort, Case.iPort);
    EXPECT_EQ(File.bHasPassword, Case.bPassword);
    EXPECT_EQ(File.vIgnoredKeys, Case.vIgnored);
    EXPECT_EQ(File.iIgnoredCount, Case.vIgnored.size());
    EXPECT_EQ(File.IgnoredKeysText().isEmpty(), Case.vIgnored.isEmpty());
}

// The samples differ in form as well as in keys. The first has CRLF line ends; FullScreen is taken
// while UseLocalCursor is reported. The second starts with a UTF-8 byte order mark and writes its
// names in lower case, with the port in a key of its own. The third opens with a comment line, and
// its empty Password= counts as no password.
INSTANTIATE_TEST_SUITE_P(
    Samples, ForeignConnectionFile,
    ::testing::Values(TForeignCase{"DisplayForm",
                                   "[Connection]\r\nHost=office:1\r\nPassword=0123456789abcdef\r\n"
                                   "[Options]\r\nUseLocalCursor=1\r\nFullScreen=1\r\n",
                                   "office:1",
                                   0,
                                   true,
                                   {"Options/UseLocalCursor"}},
                      TForeignCase{"PortKeyLowerCase",
                                   "\xEF\xBB\xBF[connection]\nhost=10.0.0.7\nport=5905\npassword=a1b2c3\n"
                                   "[options]\nviewonly=1\nuse_encoding_16=1\n",
                                   "10.0.0.7",
                                   5905,
                                   true,
                                   {"options/use_encoding_16"}},
                      TForeignCase{"PortForm",
                                   "; a comment\n[Connection]\nHost=127.0.0.1::5978\nPassword=\n",
                                   "127.0.0.1::5978",
                                   0,
                                   false,
                                   {}}),
    [](const auto& Info) { return std::string(Info.param.szName); });

// Words such as true and yes are accepted for flags, and Prefer is stored in lower case. Of the
// 5000 unknown keys the names kept stop at kMaxIgnoredNames while the count goes on, so a huge
// foreign file cannot grow the list. The message accounts for 20 keys by name: 5000 - 20 = 4980.
TEST_F(ConnectionFileTest, ForeignOptionsAreTakenAndTheIgnoredListStaysShort) {
    QByteArray Text = "[Connection]\nHost=h\n[Options]\nViewOnly=true\nFullScreen=yes\nEncryption=Prefer\n";
    for (int i = 0; i < 5000; ++i)
        Text += "Key" + QByteArray::number(i) + "=x\n";
    TConnectionFile File;
    ASSERT_EQ(File.Read(Store(Text)), QString());
    EXPECT_TRUE(File.Options.bViewOnly);
    EXPECT_TRUE(File.Options.bFullScreen);
    EXPECT_EQ(File.Options.sEncryption, "prefer");
    EXPECT_EQ(File.iIgnoredCount, 5000);
    EXPECT_EQ(File.vIgnoredKeys.size(), TConnectionFile::kMaxIgnoredNames);
    EXPECT_TRUE(File.IgnoredKeysText().endsWith("and 4980 more"));
}

// A file that must be refused and a fragment of the reason; the full wording of the message is
// left open.
struct TBadCase {
    const char* szName;
    QByteArray Text;
    const char* szReason;
};

class BadConnectionFile : public ConnectionFileTest, public ::testing::WithParamInterface<TBadCase> {};

TEST_P(BadConnectionFile, IsRefusedWithAReasonNamingTheFile) {
    TConnectionFile File;
    const QString sError = File.Read(Store(GetParam().Text));
    EXPECT_TRUE(sError.contains(QStringLiteral("office.vnc"))) << sError.toStdString();
    EXPECT_TRUE(sError.contains(QString::fromLatin1(GetParam().szReason))) << sError.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadConnectionFile,
    ::testing::Values(TBadCase{"Empty", "", "names no server"},
                      TBadCase{"NoHost", "[Connection]\nPort=5900\n", "names no server"},
                      TBadCase{"HostElsewhere", "[Options]\nHost=h\n", "names no server"},
                      TBadCase{"Binary", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), "not text"},
                      TBadCase{"OpenSection", "[Connection\nHost=h\n", "line 1"},
                      TBadCase{"NotAKey", "[Connection]\nHost=h\njust words\n", "line 3"},
                      TBadCase{"BadPort", "[Connection]\nHost=h\nPort=99999\n", "Port"},
                      TBadCase{"BadFlag", "[Connection]\nHost=h\n[Options]\nViewOnly=maybe\n", "ViewOnly"},
                      TBadCase{"Huge",
                               "[Connection]\nHost=h\n" + QByteArray(TConnectionFile::kMaxFileSize, ';'),
                               "larger than 1 MiB"}),
    [](const auto& Info) { return std::string(Info.param.szName); });

// Read tells a missing path from a folder, and Write reports failure through the returned text.
TEST_F(ConnectionFileTest, MissingFileAndUnwritablePlaceGiveReasons) {
    TConnectionFile File;
    EXPECT_TRUE(File.Read(TempDir.filePath(QStringLiteral("none.vnc"))).startsWith("Cannot open"));
    EXPECT_TRUE(File.Read(TempDir.path()).contains("not a file"));
    File.sHost = QStringLiteral("h");
    // A folder that is a regular file refuses every write, also root's.
    const QString sBlocker = Store("x");
    EXPECT_TRUE(File.Write(sBlocker + QStringLiteral("/saved.vnc")).startsWith("Cannot save"));
    // Written as it stands, this name would spill over into a second line reading Password=x,
    // which a later read would take for a key. Write must refuse it rather than save something
    // else than it was given.
    File.sUserName = QStringLiteral("a\nPassword=x");
    EXPECT_TRUE(File.Write(TempDir.filePath(QStringLiteral("saved.vnc"))).contains("line break"));
}

} // namespace
