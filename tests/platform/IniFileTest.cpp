/*
 * Checks an INI reader and writer against real files in a temporary directory, comparing the
 * stored bytes as well as the values read back. A typical test stores raw content, makes a
 * TIniFile on the path, reads or writes through it, and then looks at the file again. The object
 * reads the file when it is made, so content has to be stored first, and a fresh object is used
 * wherever a test wants to see what is on disk. The later tests turn to files that must be refused
 * or left as they are: bad paths, oversized files, a FIFO and read-only modes.
 */
#include "platform/IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/TempSettingsFile.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class IniFileTest : public TempSettingsFile {
  protected:
    // Writes one key into Content and returns what the file then holds.
    QByteArray AfterWrite(const QByteArray& Content, const QString& sSection, const QString& sIdent,
                          const QString& sValue) {
        Store(Content);
        // The object is made after Store, because it reads the file on construction, and is gone
        // before Stored looks at the result.
        TIniFile(sPath).WriteString(sSection, sIdent, sValue);
        return Stored();
    }

    QStringList DirEntries() const {
        // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
        // would show up.
        return QDir(TempDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsCreatedByAWrite) {
    {
        const TIniFile Ini(sPath);
        // A missing file counts as readable and merely empty, unlike the oversized file and the
        // FIFO further down, which are not readable and refuse writes.
        EXPECT_TRUE(Ini.Readable());
        EXPECT_EQ(Ini.ReadString("VNCClient", "Host", "dflt"), "dflt");
        EXPECT_EQ(Ini.ReadInteger("VNCClient", "TargetFPS", 20), 20);
        EXPECT_TRUE(Ini.ReadBool("VNCClient", "EncRRE", true));
    }
    EXPECT_FALSE(QFile::exists(sPath)); // reading creates nothing

    TIniFile Ini(sPath);
    Ini.WriteInteger("VNCClient", "TargetFPS", 30);
    Ini.WriteBool("VNCClient", "EncRRE", false);
    Ini.WriteString("RecentHosts", "Host0", "10.0.0.5");
    // Keys stand in the order they were written, a blank line parts the sections, and a file that
    // starts from nothing gets plain LF line ends.
    EXPECT_EQ(Stored(), "[VNCClient]\nTargetFPS=30\nEncRRE=0\n\n[RecentHosts]\nHost0=10.0.0.5\n");
    EXPECT_EQ(Ini.ReadInteger("VNCClient", "TargetFPS", 0), 30); // the object sees its own writes
    EXPECT_EQ(DirEntries(), QStringList{"VelkVNC.ini"});         // no temporary file left behind
}

TEST_F(IniFileTest, ReadsNamesWithoutRegardToCaseAndLayout) {
    Store("; comment line\r\n"
          "Stray=before any section\n"
          "[ vncclient ]\r\n"
          "targetfps = 33\r\n"
          "  Cursor\t=\t2  \n"
          "Cursor=4\n"
          "Eq=a=b\n"
          "Empty=\n"
          "=nameless\n"
          "NoEquals\n"
          "[Other]\n"
          "TrueColor=0\n"
          "[VNCCLIENT]\n"
          "TrueColor=1\n"
          "Last=no newline");
    const TIniFile Ini(sPath);
    const struct {
        const char* Section;
        const char* Ident;
        const char* Expected;
    } Cases[] = {
        {"VNCClient", "TargetFPS", "33"},
        {"VNCClient", "CURSOR", "2"}, // trimmed, and the first of two wins
        {"VNCClient", "Eq", "a=b"},   // split at the first '='
        {"VNCClient", "Empty", ""},
        {"VNCClient", "TrueColor", "1"}, // a second block of the same section counts
        {"Other", "TrueColor", "0"},
        {"VNCClient", "Last", "no newline"},
        {"VNCClient", "Stray", "<default>"}, // keys before any section belong to none
        {"VNCClient", "NoEquals", "<default>"},
        {"VNCClient", "", "<default>"},
        {"Missing", "TargetFPS", "<default>"},
    };
    // The default is a text that no key holds, so a key with an empty value, which must give "",
    // can be told from a key that is not found.
    for (const auto& Case : Cases)
        EXPECT_EQ(Ini.ReadString(Case.Section, Case.Ident, "<default>"), Case.Expected)
            << Case.Section << "/" << Case.Ident;
}

TEST_F(IniFileTest, IntegerAndBooleanValues) {
    Store("[S]\nZero=0\nTwo=2\nMinus=-1\nHex=0x1E\nDollar=$10\nEmpty=\nText=abc\nSpaced=  7\nHuge=$FFFFFFFF\n"
          "HexZero=x0\n");
    const TIniFile Ini(sPath);
    // Each boolean is read with both defaults to tell a stored value from a fallback: Two gives
    // true both times, while Text is no number and gives back whichever default was passed. Huge
    // is 4294967295, too large for int32_t, so it must give the default 99 and not wrap to -1.
    const struct {
        const char* Ident;
        int32_t iInteger; // with default 99
        bool bBoolFromTrue;
        bool bBoolFromFalse;
    } Cases[] = {
        {"Zero", 0, false, false},    {"Two", 2, true, true},       {"Minus", -1, true, true},
        {"Hex", 30, true, true},      {"Dollar", 16, true, true},   {"Empty", 99, true, false},
        {"Text", 99, true, false},    {"Spaced", 7, true, true},    {"Huge", 99, true, false},
        {"HexZero", 0, false, false}, {"Missing", 99, true, false},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(Ini.ReadInteger("S", Case.Ident, 99), Case.iInteger) << Case.Ident;
        EXPECT_EQ(Ini.ReadBool("S", Case.Ident, true), Case.bBoolFromTrue) << Case.Ident;
        EXPECT_EQ(Ini.ReadBool("S", Case.Ident, false), Case.bBoolFromFalse) << Case.Ident;
    }
}

TEST_F(IniFileTest, LongStringsAreCutTo2047Characters) {
    const QString sLong(3000, u'h');
    const QString sExact(2047, u'e');
    // A character outside the BMP straddling the cut is dropped whole.
    const QString sPair = QString(2046, u'p') + QString::fromUtf16(u"\U0001F600") + "tail";
    Store("[S]\nLong=" + sLong.toUtf8() + "\nExact=" + sExact.toUtf8() + "\nPair=" + sPair.toUtf8() + "\n");
    const TIniFile Ini(sPath);
    EXPECT_EQ(Ini.ReadString("S", "Long", ""), sLong.left(2047));
    EXPECT_EQ(Ini.ReadString("S", "Exact", ""), sExact);
    // The emoji takes two UTF-16 units, the 2047th and the 2048th. A plain cut at 2047 would keep
    // half of the pair, so only the 2046 letters before it remain.
    EXPECT_EQ(Ini.ReadString("S", "Pair", ""), QString(2046, u'p'));
}

TEST_F(IniFileTest, WritingChangesOnlyTheOneLine) {
    // The sample mixes CRLF and LF, starts with a byte order mark, holds bytes that are not valid
    // UTF-8 and ends without a line break. A writer that decoded and re-encoded the whole file, or
    // evened out its line ends, would change bytes outside the edited line.
    const QByteArray Before = "\xEF\xBB\xBF[VNCClient]\r\n"
                              "; settings\r\n"
                              "targetfps = 20\r\n"
                              "Unknown=keep me\n"
                              "\r\n"
                              "\r\n"
                              "[RecentHosts]\n"
                              "Count=1\n"
                              "Host0=h\xC3\xA4st\n"
                              "\x01\x02 binary junk \xFF\n"
                              "[Empty]";
    const struct {
        const char* Name;
        const char* Section;
        const char* Ident;
        const char* Value;
        // Built from a copy of Before with one replacement, so every other byte must come back
        // unchanged; each searched text occurs just once in Before. Added lines are expected to
        // end in CRLF, as the first line does, even where their neighbours end in LF.
        QByteArray Expected;
    } Cases[] = {
        {"value replaced where it stands, key spelling and blanks kept", "VNCCLIENT", "TargetFPS", "30",
         QByteArray(Before).replace("targetfps = 20", "targetfps = 30")},
        {"new key after the section's last line, before its blank lines", "VNCClient", "Cursor", "3",
         QByteArray(Before).replace("keep me\n", "keep me\nCursor=3\r\n")},
        {"new key in the last section", "RecentHosts", "Port0", "5901",
         QByteArray(Before).replace("\xFF\n", "\xFF\nPort0=5901\r\n")},
        {"new key after a last line without ending", "Empty", "K", "v", Before + "\r\nK=v\r\n"},
        {"missing section appended", "New", "K", "v", Before + "\r\n\r\n[New]\r\nK=v\r\n"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(AfterWrite(Before, Case.Section, Case.Ident, Case.Value), Case.Expected) << Case.Name;
}

TEST_F(IniFileTest, WritingManyKeysAtOnceEqualsWritingThemOneByOne) {
    // Count comes twice, so the later value 2 must win, in the place the key already has. The
    // lower-case port0 must find the PORT0 of the second file instead of adding another key.
    const std::vector<std::pair<QString, QString>> Values{{"Count", "3"}, {"port0", "1"}, {"Host0", "a"},
                                                          {"Port1", "2"}, {"Host1", "b"}, {"Count", "2"}};
    // The three files cover a file with no content, a section that already holds some of the keys
    // and is followed by another, and a missing section after a last line without ending.
    const QByteArray Files[] = {
        "",
        "[RecentHosts]\r\nCount=9\r\nPORT0=9\r\n\r\n[VNCClient]\r\nTargetFPS=20\r\n",
        "[VNCClient]\nTargetFPS=20",
    };
    for (const QByteArray& Content : Files) {
        Store(Content);
        {
            TIniFile Ini(sPath);
            for (const auto& [sIdent, sValue] : Values)
                Ini.WriteString("RecentHosts", sIdent, sValue);
        }
        const QByteArray OneByOne = Stored();
        // The batch has to start from the same bytes as the single writes, or the two results
        // could not be compared.
        Store(Content);
        TIniFile(sPath).WriteValues("RecentHosts", Values);
        EXPECT_EQ(Stored(), OneByOne) << Content.constData();
    }
}

TEST_F(IniFileTest, WritesGoToANewObjectAndValuesStayOnOneLine) {
    TIniFile Writer(sPath);
    // Written as it stands, this value would break into three lines and bring in a section and a
    // key of its own. Each CR and each LF becomes one space, which is why two spaces follow "evil"
    // and one follows the bracket.
    Writer.WriteString("S", "Host", "evil\r\n[VNCClient]\nTargetFPS=1");
    Writer.WriteString("S", "Name", QString::fromUtf16(u"K\u00E4se \u65E5\u672C"));
    EXPECT_EQ(
        Stored(),
        QByteArray("[S]\nHost=evil  [VNCClient] TargetFPS=1\nName=K\xC3\xA4se \xE6\x97\xA5\xE6\x9C\xAC\n"));

    const TIniFile Reader(sPath);
    EXPECT_EQ(Reader.ReadString("S", "Name", ""), QString::fromUtf16(u"K\u00E4se \u65E5\u672C"));
    // Shows that the text inside the Host value is not taken for a section when the file is read
    // again.
    EXPECT_EQ(Reader.ReadString("VNCClient", "TargetFPS", "none"), "none");

    // Each object reads the file afresh when it is made.
    Store("[S]\nName=changed\n");
    EXPECT_EQ(TIniFile(sPath).ReadString("S", "Name", ""), "changed");
}

TEST_F(IniFileTest, RefusedWritesRaiseTheError) {
    // Tests may run as root, so permissions alone cannot be relied on to
    // refuse a write; these paths are refused to everyone.
    QFile Blocker(TempDir.filePath("not-a-dir"));
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    ASSERT_TRUE(QDir(TempDir.path()).mkdir("a-dir"));
    // In turn: a directory that does not exist, a plain file used as a directory, a directory
    // where the file should be, and a name in /proc, where ordinary files cannot be created.
    const QString Paths[] = {
        TempDir.filePath("missing-dir/VelkVNC.ini"),
        TempDir.filePath("not-a-dir/VelkVNC.ini"),
        TempDir.filePath("a-dir"),
        QStringLiteral("/proc/velk-settings-test.ini"),
    };
    for (const QString& sBadPath : Paths) {
        TIniFile Ini(sBadPath);
        EXPECT_EQ(Ini.ReadInteger("VNCClient", "TargetFPS", 20), 20) << sBadPath.toStdString();
        // EXPECT_THROW would check only the type of the exception; catching it here lets the test
        // compare the message, which has to name the path.
        try {
            Ini.WriteInteger("VNCClient", "TargetFPS", 30);
            ADD_FAILURE() << "no error for " << sBadPath.toStdString();
        } catch (const EIniFileError& E) {
            EXPECT_EQ(std::string(E.what()), "Unable to write to " + sBadPath.toStdString());
        }
    }
    // A refused write must not have put a file in place of the directory, nor any bytes into the
    // blocking file.
    EXPECT_TRUE(QFileInfo(TempDir.filePath("a-dir")).isDir());
    EXPECT_EQ(QFileInfo(Blocker).size(), 0);
}

TEST_F(IniFileTest, FilesThatCannotBeReadAreNeverReplaced) {
    // One byte over the limit: not read, and not overwritten either.
    QByteArray Huge = "[VNCClient]\nTargetFPS=7\n";
    // The padding brings the size to exactly kMaxFileSize + 1. The valid key stays at the front,
    // so reading 20 and not 7 below proves that the file was not read even in part.
    Huge += QByteArray(static_cast<qsizetype>(TIniFile::kMaxFileSize) + 1 - Huge.size(), 'z');
    Store(Huge);
    {
        TIniFile Ini(sPath);
        EXPECT_FALSE(Ini.Readable());
        EXPECT_EQ(Ini.ReadInteger("VNCClient", "TargetFPS", 20), 20);
        EXPECT_THROW(Ini.WriteInteger("VNCClient", "TargetFPS", 30), EIniFileError);
    }
    EXPECT_EQ(Stored(), Huge);

    // At the limit it is an ordinary file.
    Huge.chop(1);
    Store(Huge);
    EXPECT_EQ(TIniFile(sPath).ReadInteger("VNCClient", "TargetFPS", 20), 7);

    // A FIFO under the name must neither block the reader nor be written.
    const QString sFifo = TempDir.filePath("fifo.ini");
    // Opening a FIFO for reading normally waits until a writer opens it, so a reader that did not
    // guard against this would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(sFifo).constData(), 0600), 0);
    TIniFile Fifo(sFifo);
    EXPECT_FALSE(Fifo.Readable());
    EXPECT_EQ(Fifo.ReadString("S", "K", "dflt"), "dflt");
    EXPECT_THROW(Fifo.WriteString("S", "K", "v"), EIniFileError);
}

TEST_F(IniFileTest, BinaryAndTruncatedFilesKeepEveryByte) {
    QByteArray Binary;
    // The factor is odd, so i * 7919 runs through all 256 byte values in every 256 steps, 16 times
    // in 4096. The largest product is about 32 million and fits an int.
    for (int i = 0; i < 4096; ++i)
        Binary += static_cast<char>((i * 7919) & 0xFF); // NULs, CRs, LFs, '[' and '=' included
    const QByteArray Cases[] = {
        Binary,
        "[VNCClient]\nTargetFPS=1" + Binary,
        "[VNCClient",          // truncated section header
        "[VNCClient]\nTarget", // truncated key
        QByteArray("\0\0\0", 3),
    };
    for (const QByteArray& Content : Cases) {
        Store(Content);
        TIniFile Ini(sPath);
        (void)Ini.ReadInteger("VNCClient", "TargetFPS", 20);
        Ini.WriteInteger("Velk", "Probe", 1);
        const QByteArray After = Stored();
        // The Velk section is new to each of these files and belongs at the end, so the old
        // content must be an unchanged prefix. The read below then checks that the added header
        // starts a line of its own, even after a cut-off one.
        EXPECT_TRUE(After.startsWith(Content));
        EXPECT_EQ(TIniFile(sPath).ReadInteger("Velk", "Probe", 0), 1);
    }
}

TEST_F(IniFileTest, WritingKeepsTheFileModeAndOwnerAndFollowsSymbolicLinks) {
    Store("[S]\nK=1\n");
    // Owner-only access is narrower than what a new file usually gets, so a rewrite that forgot to
    // carry the mode over would show.
    ASSERT_TRUE(QFile::setPermissions(sPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Root writing a user's settings must leave them the user's.
    const bool bCanChown = ::geteuid() == 0;
    // Giving a file to another user takes root's rights, so in other runs the owner is neither
    // changed nor checked.
    if (bCanChown) {
        ASSERT_EQ(::chown(QFile::encodeName(sPath).constData(), 65534, 65534), 0);
    }
    const QString sLink = TempDir.filePath("link.ini");
    ASSERT_TRUE(QFile::link(sPath, sLink));

    TIniFile(sLink).WriteString("S", "K", "2");
    // Renaming a new file onto the link's own path would replace the link with a plain file and
    // leave the target at K=1. The link must survive and the file behind it must change.
    EXPECT_TRUE(QFileInfo(sLink).isSymLink());
    EXPECT_EQ(Stored(), "[S]\nK=2\n");
    struct stat Info {};
    ASSERT_EQ(::stat(QFile::encodeName(sPath).constData(), &Info), 0);
    // The mask drops the file type bits that st_mode also carries and keeps the permissions with
    // the set-id and sticky bits.
    EXPECT_EQ(Info.st_mode & 07777, 0600u);
    if (bCanChown) {
        EXPECT_EQ(Info.st_uid, 65534u);
        EXPECT_EQ(Info.st_gid, 65534u);
    }
}

// The temporary file and rename would replace a read-only file as easily as
// any other (its directory is writable); a write must be refused instead, and
// the file keep its bytes and mode. Tests may run as root, whom permission
// checks let through: a file with no write bit at all is refused to root too.
TEST_F(IniFileTest, ReadOnlyFilesAreRefusedAndKeptAsTheyAre) {
    const QByteArray Content = "; hand-made\n[VNCClient]\nTargetFPS=7\n";
    const struct {
        mode_t iMode;
        bool bWritable;
    } Cases[] = {{0444, false}, {0400, false}, {0440, false}, {0644, true}, {0600, true}};
    const QByteArray Path = QFile::encodeName(sPath);
    // Gives 0 when stat fails. No row uses mode 0, so a file that has vanished fails the
    // comparison too.
    const auto ModeOf = [&Path] {
        struct stat Info {};
        return ::stat(Path.constData(), &Info) == 0 ? Info.st_mode & 07777 : 0;
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(testing::Message() << "mode 0" << std::oct << c.iMode);
        // The row before may have left the file read-only, which would stop Store for an ordinary
        // user. In the first round there is no file yet, and the chmod is skipped.
        ASSERT_TRUE(!Exists() || ::chmod(Path.constData(), 0600) == 0);
        Store(Content);
        // Set only after Store, since the content could not be written under a read-only mode.
        ASSERT_EQ(::chmod(Path.constData(), c.iMode), 0);

        TIniFile Ini(sPath);
        EXPECT_TRUE(Ini.Readable());
        EXPECT_EQ(Ini.ReadInteger("VNCClient", "TargetFPS", 20), 7);
        const std::vector<std::pair<QString, QString>> TwoKeys{{"TargetFPS", "30"}, {"Cursor", "2"}};
        if (c.bWritable) {
            Ini.WriteValues("VNCClient", TwoKeys);
            // Taking off the last two bytes, "7" and the line end, leaves the text up to
            // "TargetFPS="; the new value and the added key follow.
            EXPECT_EQ(Stored(), Content.chopped(2) + "30\nCursor=2\n");
        } else {
            // A single key and a batch go through different methods, and both have to refuse.
            for (const bool bOneKey : {true, false}) {
                try {
                    if (bOneKey)
                        Ini.WriteInteger("VNCClient", "TargetFPS", 30);
                    else
                        Ini.WriteValues("VNCClient", TwoKeys);
                    ADD_FAILURE() << "no error";
                } catch (const EIniFileError& E) {
                    EXPECT_EQ(std::string(E.what()), "Unable to write to " + sPath.toStdString());
                }
            }
            EXPECT_EQ(Stored(), Content);
            // Read through a new object, so the value comes from the disk and not from what Ini
            // holds after its refused writes.
            EXPECT_EQ(TIniFile(sPath).ReadInteger("VNCClient", "TargetFPS", 20), 7);
        }
        EXPECT_EQ(ModeOf(), c.iMode);
        EXPECT_EQ(DirEntries(), QStringList{"VelkVNC.ini"}); // no temporary file left behind
    }

    // Through a symbolic link the rule is that of the file it names; made
    // writable again, the file takes writes as before.
    ASSERT_EQ(::chmod(Path.constData(), 0444), 0);
    const QString sLink = TempDir.filePath("link.ini");
    ASSERT_TRUE(QFile::link(sPath, sLink));
    EXPECT_THROW(TIniFile(sLink).WriteString("S", "K", "v"), EIniFileError);
    // The section name alone is enough to look for: the refused write would have had to add it.
    EXPECT_FALSE(Stored().contains("[S]"));
    ASSERT_EQ(::chmod(Path.constData(), 0644), 0);
    TIniFile(sLink).WriteString("S", "K", "v");
    EXPECT_TRUE(Stored().endsWith("\n[S]\nK=v\n"));
    EXPECT_TRUE(QFileInfo(sLink).isSymLink());
    // The mode is that of the file behind the link, and it must outlast the write as it did in the
    // loop.
    EXPECT_EQ(ModeOf(), 0644u);
}
