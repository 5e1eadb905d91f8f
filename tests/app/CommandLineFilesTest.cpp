// Saved connections and the preferences folder on the command line: a
// FILE.vnc in place of SERVER, its options beside those of the command
// line, and --xdg-config, which moves the viewer's files and no others.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/CommandLine.h"
#include "support/ScopedConfigHome.h"

namespace {

using TAction = TCommandLine::TAction;

// Gives every test its own temporary folder and a configuration home inside it, so the user's real
// files play no part.
class CommandLineFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(TempDir.isValid()); }

    // Replaces a file of the same name and returns its full path. The file is closed when File
    // goes out of scope, so the content is complete before a test parses the path. EXPECT is used
    // because ASSERT cannot appear in a function that returns a value.
    QString Store(const QString& sName, const QByteArray& Content) const {
        const QString sPath = TempDir.filePath(sName);
        QFile File(sPath);
        EXPECT_TRUE(File.open(QIODevice::WriteOnly));
        EXPECT_EQ(File.write(Content), Content.size());
        return sPath;
    }

    // Parse and the start steps that read files, as the program runs them.
    static TCommandLine::TResult Start(const QStringList& vArgs) {
        // Parse alone opens no connection file; the two steps below add what they find to the same
        // Result, and are left out when the command line was refused.
        TCommandLine::TResult Result = TCommandLine::Parse(vArgs);
        if (Result.Action == TAction::Run) {
            TCommandLine::UseConfigHome(Result);
            TCommandLine::ReadConnectionFile(Result);
        }
        return Result;
    }

    // Must stay above ConfigHome, whose initializer uses its path; members are built in this order
    // and destroyed in reverse.
    QTemporaryDir TempDir;
    TScopedConfigHome ConfigHome{TempDir.filePath(QStringLiteral("cfg"))};
};

TEST_F(CommandLineFiles, FileTakesThePlaceOfServerAsPathOrUrl) {
    struct TCase {
        QStringList vArgs;
        const char* szFile;
    };
    // None of these files is created, since only the parsing is tested. The ending counts in
    // capitals too, --xdg-config takes no value and so leaves the path as the file, and %20 in a
    // URL becomes a space. An empty szFile marks a plain server.
    const TCase Cases[] = {{{"office.vnc"}, "office.vnc"},
                           {{"--xdg-config", "/srv/Office.VNC"}, "/srv/Office.VNC"},
                           {{"file:///home/a/my%20office.vnc"}, "/home/a/my office.vnc"},
                           {{"host.example.org"}, ""},
                           {{"vnc://host:5901"}, ""}};
    for (const TCase& Case : Cases) {
        const TCommandLine::TResult Result = TCommandLine::Parse(Case.vArgs);
        ASSERT_EQ(Result.Action, TAction::Run) << Result.sError.toStdString();
        EXPECT_EQ(Result.sConnectionFile.toStdString(), Case.szFile);
        // A file name alone does not yet mean connecting: bConnect stays false until the file has
        // been read and has named a server.
        EXPECT_EQ(Result.Options.bConnect, *Case.szFile == '\0');
    }
    // After "--" the name is an ordinary argument, and a file conflicts with --listen just as a
    // server does.
    EXPECT_EQ(TCommandLine::Parse({"--listen", "--", "office.vnc"}).Action, TAction::UsageError);
    EXPECT_TRUE(TCommandLine::HelpText().contains("--xdg-config"));
    EXPECT_TRUE(TCommandLine::HelpText().contains("FILE.vnc"));
}

TEST_F(CommandLineFiles, ServerAndOptionsOfTheFileWithTheCommandLineFirst) {
    // Brackets around the IPv6 address are dropped on reading, and Encodings lists everything
    // wanted, so Hextile, which it leaves out, ends up off.
    const QString sPath =
        Store(QStringLiteral("office.vnc"), "[Connection]\nHost=[::1]\nPort=5978\nUserName=bob\n"
                                            "[Options]\nEncodings=zrle,jpeg=3\nEncryption=require\n"
                                            "ScaleToFit=1\nViewOnly=0\n");
    TCommandLine::TResult Result = Start({sPath});
    ASSERT_EQ(Result.Action, TAction::Run);
    const TStartupOptions& Options = Result.Options;
    EXPECT_TRUE(Options.sStartupProblem.isEmpty()) << Options.sStartupProblem.toStdString();
    EXPECT_TRUE(Options.bConnect);
    EXPECT_EQ(Options.sHost, "::1");
    EXPECT_EQ(Options.iPort, 5978);
    EXPECT_EQ(Options.sUserName, "bob");
    EXPECT_TRUE(Options.bEncodings);
    EXPECT_TRUE(Options.Extensions.bZRLE);
    EXPECT_FALSE(Options.bHextile);
    EXPECT_EQ(Options.Encryption, TEncryptionMode::Require);
    EXPECT_TRUE(Options.bScaleToFit);
    EXPECT_TRUE(Options.vStartupNotes.isEmpty());

    // What the command line says wins; flags it sets stay set.
    Result = Start({"--encodings", "hextile", "--encryption", "off", "--view-only", sPath});
    // The two encoding lists are not merged: hextile from the command line replaces the file's
    // zrle altogether.
    EXPECT_TRUE(Result.Options.bHextile);
    EXPECT_FALSE(Result.Options.Extensions.bZRLE);
    EXPECT_EQ(Result.Options.Encryption, TEncryptionMode::Off);
    // ViewOnly=0 in the file cannot clear the flag, while ScaleToFit, which the command line
    // leaves open, still comes from the file.
    EXPECT_TRUE(Result.Options.bViewOnly);
    EXPECT_TRUE(Result.Options.bScaleToFit);

    // A display or port in Host wins over Port=.
    Store(QStringLiteral("display.vnc"), "[connection]\nhost=h:2\nport=6000\n");
    // Display 2 gives 5900 + 2 = 5902 and port=6000 is ignored. Section and key names in lower
    // case are read as well.
    Result = Start({TempDir.filePath(QStringLiteral("display.vnc"))});
    EXPECT_EQ(Result.Options.iPort, 5902);
}

TEST_F(CommandLineFiles, UnusableFileIsToldAndTheViewerStartsWithoutAConnection) {
    struct TCase {
        QByteArray Text;
        const char* szReason;
    };
    // Each text has a single fault. The second and third name a valid host, which shows that one
    // bad option is enough to give up the connection.
    const TCase Cases[] = {{"[Connection]\nHost=host:100\n", "bad Host"},
                           {"[Connection]\nHost=h\n[Options]\nEncodings=zrle,bogus\n", "bogus"},
                           {"[Connection]\nHost=h\n[Options]\nEncryption=maybe\n", "Encryption"},
                           {"[Connection]\n", "names no server"}};
    for (const TCase& Case : Cases) {
        const QString sPath = Store(QStringLiteral("bad.vnc"), Case.Text);
        const TCommandLine::TResult Result = Start({"--view-only", sPath});
        ASSERT_EQ(Result.Action, TAction::Run);
        EXPECT_FALSE(Result.Options.bConnect);
        // Nothing of a bad file is kept in part: the valid zrle before "bogus" is dropped too.
        EXPECT_FALSE(Result.Options.bEncodings);
        EXPECT_TRUE(Result.Options.bViewOnly);
        EXPECT_TRUE(Result.Options.sStartupProblem.contains(QString::fromLatin1(Case.szReason)))
            << Result.Options.sStartupProblem.toStdString();
        // The same text is the one and only warning.
        EXPECT_EQ(Result.vWarnings, QStringList{Result.Options.sStartupProblem});
    }
    const TCommandLine::TResult Missing = Start({TempDir.filePath(QStringLiteral("none.vnc"))});
    EXPECT_TRUE(Missing.Options.sStartupProblem.startsWith("Cannot open"));
}

TEST_F(CommandLineFiles, ConfigHomeMovesTheViewersFilesOnlyWhenAskedFor) {
    const QString sFolder = TempDir.filePath(QStringLiteral("cfg/velkvnc"));
    // Without the option no path is set, and the folder is not even created.
    TCommandLine::TResult Result = Start({});
    EXPECT_TRUE(Result.Options.sSettingsPath.isEmpty());
    EXPECT_TRUE(Result.Options.sConnectionFolder.isEmpty());
    EXPECT_FALSE(QFile::exists(sFolder));

    Result = Start({"--xdg-config"});
    EXPECT_EQ(Result.Options.sSettingsPath, sFolder + QStringLiteral("/VelkVNC.ini"));
    EXPECT_EQ(Result.Options.sConnectionFolder, sFolder);
    EXPECT_TRUE(Result.Options.sStartupProblem.isEmpty());
    EXPECT_TRUE(QFileInfo(sFolder).isDir());

    // An explicit --config wins over the settings path that --xdg-config would give.
    Result = Start({"--xdg-config", "--config", "/tmp/mine.ini"});
    EXPECT_EQ(Result.Options.sSettingsPath, "/tmp/mine.ini");

    // A home that cannot hold the folder is told; the viewer runs on.
    const QString sBlocker = Store(QStringLiteral("blocker"), "x");
    // A regular file cannot contain a folder, so creating one below it fails whatever rights the
    // test runs with.
    ConfigHome.Set(sBlocker);
    Result = Start({"--xdg-config"});
    EXPECT_EQ(Result.Action, TAction::Run);
    EXPECT_TRUE(Result.Options.sStartupProblem.contains(sBlocker))
        << Result.Options.sStartupProblem.toStdString();
}

} // namespace
