#include "platform/IniFile.h"

#include "platform/WholeNumber.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum class ELineKind { Other, Section, Key };

// One line of the file. Text and Ending together are the line's bytes as
// they stand in the file; the rest is what parsing made of them.
struct TIniLine {
    QByteArray Text;   // without its line ending
    QByteArray Ending; // "\n", "\r\n", or empty for a last line without one
    ELineKind eKind = ELineKind::Other;
    QString sName;  // section or key name
    QString sValue; // key value
};

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArray TrimBlanks(const QByteArray& Bytes) {
    qsizetype iStart = 0, iEnd = Bytes.size();
    while (iStart < iEnd && IsBlank(Bytes[iStart]))
        ++iStart;
    while (iEnd > iStart && IsBlank(Bytes[iEnd - 1]))
        --iEnd;
    return Bytes.mid(iStart, iEnd - iStart);
}

void ParseLine(TIniLine& Line, bool bFirstLine) {
    QByteArray Text = Line.Text;
    if (bFirstLine && Text.startsWith(kUtf8Bom))
        Text.remove(0, kUtf8Bom.size());
    const QByteArray Trimmed = TrimBlanks(Text);
    Line.eKind = ELineKind::Other;
    if (Trimmed.isEmpty() || Trimmed[0] == ';')
        return;
    if (Trimmed[0] == '[') {
        const qsizetype iClose = Trimmed.indexOf(']');
        const QByteArray Name = iClose < 0 ? Trimmed.mid(1) : Trimmed.mid(1, iClose - 1);
        Line.eKind = ELineKind::Section;
        Line.sName = QString::fromUtf8(TrimBlanks(Name));
        return;
    }
    const qsizetype iEquals = Trimmed.indexOf('=');
    if (iEquals <= 0)
        return; // no key name: not a key line
    const QByteArray Name = TrimBlanks(Trimmed.left(iEquals));
    if (Name.isEmpty())
        return;
    Line.eKind = ELineKind::Key;
    Line.sName = QString::fromUtf8(Name);
    Line.sValue = QString::fromUtf8(TrimBlanks(Trimmed.mid(iEquals + 1)));
}

std::vector<TIniLine> SplitLines(const QByteArray& Content) {
    std::vector<TIniLine> Lines;
    qsizetype iPos = 0;
    while (iPos < Content.size()) {
        TIniLine Line;
        const qsizetype iNewLine = Content.indexOf('\n', iPos);
        if (iNewLine < 0) {
            Line.Text = Content.mid(iPos);
            iPos = Content.size();
        } else {
            qsizetype iTextEnd = iNewLine;
            if (iTextEnd > iPos && Content[iTextEnd - 1] == '\r')
                --iTextEnd;
            Line.Text = Content.mid(iPos, iTextEnd - iPos);
            Line.Ending = Content.mid(iTextEnd, iNewLine + 1 - iTextEnd);
            iPos = iNewLine + 1;
        }
        ParseLine(Line, Lines.empty());
        Lines.push_back(std::move(Line));
    }
    return Lines;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the first line holding the key inside a section of that name, or -1.
qsizetype FindKey(const std::vector<TIniLine>& Lines, const QString& sSection, const QString& sIdent) {
    bool bInSection = false;
    for (size_t i = 0; i < Lines.size(); ++i) {
        const TIniLine& Line = Lines[i];
        if (Line.eKind == ELineKind::Section)
            bInSection = SameName(Line.sName, sSection);
        else if (bInSection && Line.eKind == ELineKind::Key && SameName(Line.sName, sIdent))
            return static_cast<qsizetype>(i);
    }
    return -1;
}

// Where a new key of the section goes: after the section's last line that is
// not blank, so that blank lines before the next section stay where they
// are. -1 when the file has no such section.
qsizetype FindInsertPosition(const std::vector<TIniLine>& Lines, const QString& sSection) {
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (Lines[i].eKind != ELineKind::Section || !SameName(Lines[i].sName, sSection))
            continue;
        size_t iLast = i;
        for (size_t j = i + 1; j < Lines.size() && Lines[j].eKind != ELineKind::Section; ++j) {
            if (!TrimBlanks(Lines[j].Text).isEmpty())
                iLast = j;
        }
        return static_cast<qsizetype>(iLast + 1);
    }
    return -1;
}

// New lines take the ending the file already uses.
QByteArray LineEndingOf(const std::vector<TIniLine>& Lines) {
    for (const TIniLine& Line : Lines) {
        if (!Line.Ending.isEmpty())
            return Line.Ending;
    }
    return QByteArrayLiteral("\n");
}

TIniLine MakeLine(const QByteArray& Text, const QByteArray& Ending) {
    TIniLine Line;
    Line.Text = Text;
    Line.Ending = Ending;
    ParseLine(Line, false);
    return Line;
}

QString CutValue(const QString& sValue) {
    if (sValue.size() <= TIniFile::kMaxValueLength)
        return sValue;
    qsizetype iLength = TIniFile::kMaxValueLength;
    // Never keep half of a surrogate pair.
    if (sValue[iLength - 1].isHighSurrogate())
        --iLength;
    return sValue.left(iLength);
}

QByteArray ValueBytes(const QString& sValue) {
    QString sOneLine = sValue;
    sOneLine.replace(QLatin1Char('\r'), QLatin1Char(' '));
    sOneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return sOneLine.toUtf8();
}

enum class EFileState { Missing, Loaded, Unreadable };

// Reads the whole file, if it is a regular file of at most kMaxFileSize
// bytes. Opening without blocking and checking the file type keeps a FIFO
// or device under the settings name from hanging or flooding the reader.
EFileState ReadFileBytes(const QString& sFileName, QByteArray& Content) {
    const QByteArray Path = QFile::encodeName(sFileName);
    const int iFd = ::open(Path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (iFd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? EFileState::Missing : EFileState::Unreadable;

    EFileState eState = EFileState::Unreadable;
    struct stat Info {};
    if (::fstat(iFd, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_size <= TIniFile::kMaxFileSize) {
        // st_size is only a hint (the file may grow while it is read, and
        // some files report 0), so the limit is checked on what arrives.
        QByteArray Bytes;
        char Chunk[16384];
        for (;;) {
            const ssize_t iRead = ::read(iFd, Chunk, sizeof Chunk);
            if (iRead < 0 && errno == EINTR)
                continue;
            if (iRead == 0) {
                Content = std::move(Bytes);
                eState = EFileState::Loaded;
                break;
            }
            if (iRead < 0 || Bytes.size() + iRead > TIniFile::kMaxFileSize)
                break;
            Bytes.append(Chunk, static_cast<qsizetype>(iRead));
        }
    }
    ::close(iFd);
    return eState;
}

// Sets the key's value in Lines: where the key stands, or as a new line at
// the end of its section, or in a new section at the end.
void SetValue(std::vector<TIniLine>& Lines, const QString& sSection, const QString& sIdent,
              const QString& sValue) {
    const QByteArray Ending = LineEndingOf(Lines);
    const QByteArray Value = ValueBytes(sValue);

    const qsizetype iKeyLine = FindKey(Lines, sSection, sIdent);
    if (iKeyLine >= 0) {
        // Keep the key as spelled in the file and any blanks after '='.
        TIniLine& Line = Lines[static_cast<size_t>(iKeyLine)];
        qsizetype iValueStart = Line.Text.indexOf('=') + 1;
        while (iValueStart < Line.Text.size() && IsBlank(Line.Text[iValueStart]))
            ++iValueStart;
        Line.Text = Line.Text.left(iValueStart) + Value;
        ParseLine(Line, iKeyLine == 0);
        return;
    }

    qsizetype iInsert = FindInsertPosition(Lines, sSection);
    std::vector<TIniLine> NewLines;
    if (iInsert < 0) {
        iInsert = static_cast<qsizetype>(Lines.size());
        if (!Lines.empty() && !TrimBlanks(Lines.back().Text).isEmpty())
            NewLines.push_back(MakeLine(QByteArray(), Ending));
        NewLines.push_back(MakeLine('[' + sSection.toUtf8() + ']', Ending));
    }
    NewLines.push_back(MakeLine(sIdent.toUtf8() + '=' + Value, Ending));
    // A last line without its ending gets one before anything follows it.
    if (iInsert > 0 && Lines[static_cast<size_t>(iInsert - 1)].Ending.isEmpty())
        Lines[static_cast<size_t>(iInsert - 1)].Ending = Ending;
    Lines.insert(Lines.begin() + iInsert, NewLines.begin(), NewLines.end());
}

QByteArray JoinLines(const std::vector<TIniLine>& Lines) {
    QByteArray Content;
    for (const TIniLine& Line : Lines)
        Content += Line.Text + Line.Ending;
    return Content;
}

// Whether the existing file at Path may be written to. The process must
// have write permission, and the file must carry at least one write bit:
// root passes every permission check, but a file that nobody may write to
// has been marked read-only on purpose and is kept.
bool MayWriteExisting(const QByteArray& Path, const struct stat& Info) {
    if ((Info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::faccessat(AT_FDCWD, Path.constData(), W_OK, AT_EACCESS) == 0;
}

// Replaces the file's content as one step: the bytes go to a new file next
// to it, which is flushed to disk and renamed over the old one. A failure at
// any point removes the new file and leaves the old one as it was. (QSaveFile
// cannot be used here: it reports success after a short write when the disk
// is full.) A symbolic link is followed, so the link stays a link, and an
// existing file keeps its owner and permission bits where the process may
// set them; a new one gets 0666 less the umask, as any other new file. An
// existing file that may not be written to is left alone (false).
bool ReplaceFileContent(const QString& sFileName, const QByteArray& Content) {
    QString sTarget = sFileName;
    const QFileInfo Info(sFileName);
    if (Info.isSymLink())
        sTarget = Info.exists() ? Info.canonicalFilePath() : Info.symLinkTarget();
    const QByteArray Target = QFile::encodeName(sTarget);

    struct stat Existing {};
    const bool bExisting = ::stat(Target.constData(), &Existing) == 0;
    // The rename below only needs a writable directory, so it would happily
    // replace a file the user has made read-only. Refuse what a plain write
    // would be refused.
    if (bExisting && !MayWriteExisting(Target, Existing))
        return false;

    QByteArray Temp;
    int iFd = -1;
    for (int iAttempt = 0; iFd < 0 && iAttempt < 16; ++iAttempt) {
        Temp = Target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        iFd = ::open(Temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (iFd < 0 && errno != EEXIST)
            return false;
    }
    if (iFd < 0)
        return false;

    bool bWritten = true;
    if (bExisting) {
        // The replacement should look like the file it replaces. Failing to
        // copy owner or mode is no reason to lose the settings, though.
        if (::fchown(iFd, Existing.st_uid, Existing.st_gid) != 0) {
        }
        if (::fchmod(iFd, Existing.st_mode & 07777) != 0) {
        }
    }
    for (qsizetype iDone = 0; bWritten && iDone < Content.size();) {
        const ssize_t iWrote =
            ::write(iFd, Content.constData() + iDone, static_cast<size_t>(Content.size() - iDone));
        if (iWrote > 0)
            iDone += iWrote;
        else if (iWrote < 0 && errno == EINTR)
            continue;
        else
            bWritten = false;
    }
    bWritten = bWritten && ::fsync(iFd) == 0;
    bWritten = (::close(iFd) == 0) && bWritten;
    bWritten = bWritten && ::rename(Temp.constData(), Target.constData()) == 0;
    if (!bWritten) {
        ::unlink(Temp.constData());
        return false;
    }
    return true;
}

} // namespace

struct TIniFile::TDocument {
    EFileState eState = EFileState::Missing;
    std::vector<TIniLine> Lines;
};

EIniFileError::EIniFileError(const QString& sFileName)
    : std::runtime_error(("Unable to write to " + sFileName).toStdString()) {}

TIniFile::TIniFile(const QString& sFileName)
    : FFileName(sFileName), FDocument(std::make_unique<TDocument>()) {
    QByteArray Content;
    FDocument->eState = ReadFileBytes(FFileName, Content);
    if (FDocument->eState == EFileState::Loaded)
        FDocument->Lines = SplitLines(Content);
}

TIniFile::~TIniFile() = default;

bool TIniFile::Readable() const {
    return FDocument->eState != EFileState::Unreadable;
}

QString TIniFile::ReadString(const QString& sSection, const QString& sIdent, const QString& sDefault) const {
    const qsizetype iLine = FindKey(FDocument->Lines, sSection, sIdent);
    if (iLine < 0)
        return sDefault;
    return CutValue(FDocument->Lines[static_cast<size_t>(iLine)].sValue);
}

int32_t TIniFile::ReadInteger(const QString& sSection, const QString& sIdent, int32_t iDefault) const {
    const qsizetype iLine = FindKey(FDocument->Lines, sSection, sIdent);
    if (iLine < 0)
        return iDefault;
    return StrToIntDef(FDocument->Lines[static_cast<size_t>(iLine)].sValue, iDefault);
}

bool TIniFile::ReadBool(const QString& sSection, const QString& sIdent, bool bDefault) const {
    return ReadInteger(sSection, sIdent, bDefault ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& sSection, const QString& sIdent, const QString& sValue) {
    WriteValues(sSection, {{sIdent, sValue}});
}

void TIniFile::WriteValues(const QString& sSection, const std::vector<std::pair<QString, QString>>& Values) {
    if (FDocument->eState == EFileState::Unreadable)
        throw EIniFileError(FFileName);
    if (Values.empty())
        return;

    std::vector<TIniLine> Lines = FDocument->Lines;
    for (const auto& [sIdent, sValue] : Values)
        SetValue(Lines, sSection, sIdent, sValue);
    if (ReplaceFileContent(FFileName, JoinLines(Lines))) {
        FDocument->Lines = std::move(Lines);
        FDocument->eState = EFileState::Loaded;
        return;
    }
    if (Values.size() == 1)
        throw EIniFileError(FFileName);

    // The whole set was refused (a nearly full disk, say): store the keys one
    // at a time, so that those before the one that fails are kept.
    for (const auto& Value : Values)
        WriteValues(sSection, {Value});
}

void TIniFile::WriteInteger(const QString& sSection, const QString& sIdent, int32_t iValue) {
    WriteString(sSection, sIdent, QString::number(iValue));
}

void TIniFile::WriteBool(const QString& sSection, const QString& sIdent, bool bValue) {
    WriteString(sSection, sIdent, bValue ? QStringLiteral("1") : QStringLiteral("0"));
}
