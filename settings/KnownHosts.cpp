#include "settings/KnownHosts.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include "settings/ConfigHome.h"

namespace {

QStringList ReadLines(const QString& sFileName) {
    QFile File(sFileName);
    if (!File.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // A known-hosts file is a few lines; a huge one is not ours.
    constexpr qint64 kMaxSize = qint64(1) << 20;
    return QString::fromUtf8(File.read(kMaxSize)).split(u'\n');
}

// What starts the line of an RSA key, before its host and port.
const QString kRsaKeyTag = QStringLiteral("rsa-key");

// The host:port of a line of the kind asked for; empty for comments, blank
// lines and lines of the other kind.
QString EntryKey(const QStringList& vParts, bool bRsaKey) {
    if (bRsaKey)
        return vParts.size() == 3 && vParts[0] == kRsaKeyTag ? vParts[1] : QString();
    return vParts.size() == 2 ? vParts[0] : QString();
}

QStringList LineParts(const QString& sLine) {
    const QString sTrimmed = sLine.trimmed();
    if (sTrimmed.isEmpty() || sTrimmed.startsWith(u'#'))
        return {};
    return sTrimmed.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

QString TKnownHosts::DefaultFileName() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/velkvnc/known-hosts");
}

QString TKnownHosts::Key(const QString& sHost, int iPort) {
    QString sBare = sHost;
    if (sBare.startsWith(u'[') && sBare.endsWith(u']'))
        sBare = sBare.mid(1, sBare.size() - 2);
    const QString sShown = sBare.contains(u':') ? u'[' + sBare + u']' : sBare.toLower();
    return sShown + u':' + QString::number(iPort);
}

std::optional<QString> TKnownHosts::Lookup(const QString& sHost, int iPort, bool bRsaKey) const {
    const QString sKey = Key(sHost, iPort);
    for (const QString& sLine : ReadLines(FFileName)) {
        const QStringList vParts = LineParts(sLine);
        if (EntryKey(vParts, bRsaKey) == sKey)
            return vParts.last().toLower();
    }
    return std::nullopt;
}

bool TKnownHosts::Remember(const QString& sHost, int iPort, const QString& sFingerprint, bool bRsaKey) const {
    const QString sKey = Key(sHost, iPort);
    QStringList vKept;
    for (const QString& sLine : ReadLines(FFileName)) {
        const QString sTrimmed = sLine.trimmed();
        if (sTrimmed.isEmpty() || EntryKey(LineParts(sTrimmed), bRsaKey) == sKey)
            continue;
        vKept.append(sTrimmed);
    }
    vKept.append((bRsaKey ? kRsaKeyTag + u' ' : QString()) + sKey + u' ' + sFingerprint.toLower());
    if (!TConfigHome::MakePrivateFolder(QFileInfo(FFileName).absolutePath()))
        return false;
    QSaveFile File(FFileName);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // Which servers the user trusts is the user's business alone: the file
    // is the owner's only, from before its first byte.
    if (!File.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    File.write((vKept.join(u'\n') + u'\n').toUtf8());
    return File.commit();
}
