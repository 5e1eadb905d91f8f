/*
 * Turns the text of a saved connection into a TConnectionFile and back. Read bounds the size of
 * the file and passes its bytes to Parse, which goes through the lines once, keeping the current
 * section, filling the fields and counting the keys it does not know. Text produces the same
 * format from the fields, and Write puts it on disk. Failures come back as message texts, an empty
 * one meaning success.
 */
#include "settings/ConnectionFile.h"

#include <optional>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "platform/WholeNumber.h"

namespace {

const QString kConnection = QStringLiteral("Connection");
const QString kOptions = QStringLiteral("Options");

// The Boolean options, by their key in the file.
struct TFlagKey {
    const char* szKey;
    bool TConnectionFile::TOptions::*Flag;
};
// A further Boolean option needs its field and a row here: Parse assigns and Text reads through
// the member pointers, and the row order is the order of the lines in a written file.
constexpr TFlagKey kFlagKeys[] = {
    {"ViewOnly", &TConnectionFile::TOptions::bViewOnly},
    {"FullScreen", &TConnectionFile::TOptions::bFullScreen},
    {"ScaleToFit", &TConnectionFile::TOptions::bScaleToFit},
    {"ExtendedClipboard", &TConnectionFile::TOptions::bExtendedClipboard},
    {"Reconnect", &TConnectionFile::TOptions::bReconnect},
    {"ContinuousUpdates", &TConnectionFile::TOptions::bContinuousUpdates},
    {"SendWheel", &TConnectionFile::TOptions::bSendWheel},
};

// Other viewers write true/false and yes/no as well as numbers.
std::optional<bool> ParseFlag(const QString& sValue) {
    const QString s = sValue.toLower();
    if (s == u"1" || s == u"true" || s == u"yes" || s == u"on")
        return true;
    if (s == u"0" || s == u"false" || s == u"no" || s == u"off")
        return false;
    // No guess for another word: Parse refuses the file and names the line.
    return std::nullopt;
}

QString DecodeText(const QByteArray& Bytes) {
    QStringDecoder Utf8(QStringDecoder::Utf8);
    // The decoder remembers an invalid sequence, so hasError must be asked after the decoding.
    // Latin-1 gives each byte a character and cannot fail.
    QString sText = Utf8(Bytes);
    // Files of Windows viewers may be in a legacy code page; their keys and
    // host names are ASCII all the same.
    if (Utf8.hasError())
        sText = QString::fromLatin1(Bytes);
    return sText;
}

QString FlagText(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString TConnectionFile::Read(const QString& sFileName) {
    const QFileInfo Info(sFileName);
    if (Info.exists() && !Info.isFile())
        return QStringLiteral("%1 is not a file").arg(sFileName);
    QFile File(sFileName);
    if (!File.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot open %1: %2").arg(sFileName, File.errorString());
    // Read one byte past the limit rather than trust the size a special
    // file reports.
    QByteArray Bytes = File.read(kMaxFileSize + 1);
    // A file of exactly 1048576 bytes is still parsed; one byte more is refused before Parse runs,
    // which leaves the object's earlier content in place.
    const QString sError = Bytes.size() > kMaxFileSize
                               ? QStringLiteral("%1 is larger than %2 MiB and not a VNC connection file")
                                     .arg(sFileName)
                                     .arg(kMaxFileSize / (1024 * 1024))
                               : Parse(Bytes, sFileName);
    // The bytes may hold another viewer's password.
    Bytes.fill('\0');
    return sError;
}

// Starts from an empty object, so nothing of an earlier file remains. After an error in a line the
// fields hold what the lines before it set, so a caller must look at the returned text first.
QString TConnectionFile::Parse(const QByteArray& Text, const QString& sName) {
    *this = TConnectionFile();
    if (Text.contains('\0'))
        return QStringLiteral("%1 is not a VNC connection file (not text)").arg(sName);
    QString sText = DecodeText(Text);
    QStringList vLines = sText.split(u'\n');
    // split made copies of the pieces, so the whole text can be wiped at once without harming the
    // lines.
    sText.fill(QChar(0));
    // The lines may hold another viewer's password.
    struct TWipe {
        QStringList& vLines;
        ~TWipe() {
            for (QString& sLine : vLines)
                sLine.fill(QChar(0));
        }
    } Wipe{vLines};
    QString sSection;
    bool bHasHost = false;
    for (qsizetype i = 0; i < vLines.size(); ++i) {
        // trimmed also takes off the carriage return that a file with CRLF line ends leaves here.
        const QString sLine = vLines.at(i).trimmed();
        if (sLine.isEmpty() || sLine.startsWith(u';') || sLine.startsWith(u'#'))
            continue;
        if (sLine.startsWith(u'[')) {
            if (!sLine.endsWith(u']'))
                return QStringLiteral("%1, line %2: a section name lacks its ']'").arg(sName).arg(i + 1);
            sSection = sLine.mid(1, sLine.size() - 2).trimmed();
            continue;
        }
        const qsizetype iEquals = sLine.indexOf(u'=');
        // -1 means there is no '=', 0 an empty key, as in "=5". The first '=' divides, so
        // "UserName=a=b" gives the value "a=b".
        if (iEquals <= 0)
            return QStringLiteral("%1, line %2: neither a [section] nor a key=value line")
                .arg(sName)
                .arg(i + 1);
        const QString sKey = sLine.left(iEquals).trimmed();
        const QString sValue = sLine.mid(iEquals + 1).trimmed();
        const auto Is = [](const QString& sName, const QString& sWanted) {
            return sName.compare(sWanted, Qt::CaseInsensitive) == 0;
        };
        bool bUnderstood = true;
        if (Is(sSection, kConnection)) {
            if (Is(sKey, QStringLiteral("Host"))) {
                sHost = sValue;
                // The last Host line decides: an empty one after a good one makes the file fail at
                // the end.
                bHasHost = !sValue.isEmpty();
            } else if (Is(sKey, QStringLiteral("Port"))) {
                int32_t iValue = 0;
                if (!TryParseWholeNumber(sValue, iValue) || iValue < 1 || iValue > 65535)
                    return QStringLiteral("%1, line %2: Port must be a number from 1 to 65535")
                        .arg(sName)
                        .arg(i + 1);
                iPort = iValue;
            } else if (Is(sKey, QStringLiteral("UserName"))) {
                sUserName = sValue;
            } else if (Is(sKey, QStringLiteral("Password"))) {
                bHasPassword = bHasPassword || !sValue.isEmpty();
            } else {
                bUnderstood = false;
            }
        } else if (Is(sSection, kOptions)) {
            bUnderstood = false;
            if (Is(sKey, QStringLiteral("Encodings"))) {
                Options.bHasEncodings = true;
                Options.sEncodings = sValue;
                bUnderstood = true;
            } else if (Is(sKey, QStringLiteral("Encryption"))) {
                Options.sEncryption = sValue.toLower();
                bUnderstood = true;
            }
            for (const TFlagKey& Key : kFlagKeys) {
                if (bUnderstood || !Is(sKey, QString::fromLatin1(Key.szKey)))
                    continue;
                const std::optional<bool> Flag = ParseFlag(sValue);
                if (!Flag)
                    return QStringLiteral("%1, line %2: %3 must be 0 or 1").arg(sName).arg(i + 1).arg(sKey);
                Options.*Key.Flag = *Flag;
                bUnderstood = true;
            }
        } else {
            bUnderstood = false;
        }
        if (!bUnderstood) {
            // Counts on after the list of names is full, so that IgnoredKeysText can tell how many
            // more there were. The cuts hold a name to 81 characters; a key before the first
            // section appears as "/Key".
            ++iIgnoredCount;
            if (vIgnoredKeys.size() < kMaxIgnoredNames)
                vIgnoredKeys << (sSection.left(40) + u'/' + sKey.left(40));
        }
    }
    if (!bHasHost)
        return QStringLiteral("%1 names no server (no Host= in its [Connection] section)").arg(sName);
    return {};
}

QByteArray TConnectionFile::Text() const {
    QString s;
    s += u'[' + kConnection + QStringLiteral("]\n");
    s += QStringLiteral("Host=") + sHost + u'\n';
    // Port 0 stands for no port, and Parse would refuse "Port=0", so the line is left out.
    if (iPort > 0)
        s += QStringLiteral("Port=%1\n").arg(iPort);
    s += QStringLiteral("UserName=") + sUserName + u'\n';
    s += QStringLiteral("\n[") + kOptions + QStringLiteral("]\n");
    // An empty list is written too: "Encodings=" sets bHasEncodings again on reading, while a
    // missing line leaves it false.
    if (Options.bHasEncodings)
        s += QStringLiteral("Encodings=") + Options.sEncodings + u'\n';
    if (!Options.sEncryption.isEmpty())
        s += QStringLiteral("Encryption=") + Options.sEncryption + u'\n';
    for (const TFlagKey& Key : kFlagKeys)
        s += QString::fromLatin1(Key.szKey) + u'=' + FlagText(Options.*Key.Flag) + u'\n';
    return s.toUtf8();
}

QString TConnectionFile::Write(const QString& sFileName) const {
    // Values are single lines: a line break would start a key of its own.
    for (const QString* pValue : {&sHost, &sUserName, &Options.sEncodings, &Options.sEncryption})
        if (pValue->contains(u'\n') || pValue->contains(u'\r'))
            return QStringLiteral("Cannot save %1: a value holds a line break").arg(sFileName);
    // QSaveFile writes to a temporary file that commit puts in place of the target, so after a
    // failure an earlier file is unchanged.
    QSaveFile File(sFileName);
    if (!File.open(QIODevice::WriteOnly) || File.write(Text()) < 0 || !File.commit())
        return QStringLiteral("Cannot save %1: %2").arg(sFileName, File.errorString());
    return {};
}

QString TConnectionFile::IgnoredKeysText() const {
    if (iIgnoredCount == 0)
        return {};
    QString sText =
        QStringLiteral("Ignored in the connection file: ") + vIgnoredKeys.join(QStringLiteral(", "));
    // With 25 keys ignored and 20 of them named, this adds " and 5 more".
    if (iIgnoredCount > vIgnoredKeys.size())
        sText += QStringLiteral(" and %1 more").arg(iIgnoredCount - vIgnoredKeys.size());
    return sText;
}
