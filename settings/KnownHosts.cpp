#include "settings/KnownHosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace {

QStringList ReadLines(const QString& sFileName) {
    QFile File(sFileName);
    if (!File.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // A known-hosts file is a few lines; a huge one is not ours.
    constexpr qint64 kMaxSize = qint64(1) << 20;
    return QString::fromUtf8(File.read(kMaxSize)).split(u'\n');
}

// Creates sPath (and what is missing above it); the folder itself is made
// the owner's only (0700). A folder that exists already is left as it is.
bool MakePrivateFolder(const QString& sPath) {
    const QFileInfo Info(sPath);
    if (Info.isDir())
        return true;
    if (!QDir().mkpath(Info.absolutePath()))
        return false;
    return QDir().mkdir(Info.absoluteFilePath(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           QFileInfo(sPath).isDir();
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

std::optional<QString> TKnownHosts::Lookup(const QString& sHost, int iPort) const {
    const QString sKey = Key(sHost, iPort);
    for (const QString& sLine : ReadLines(FFileName)) {
        const QString sTrimmed = sLine.trimmed();
        if (sTrimmed.isEmpty() || sTrimmed.startsWith(u'#'))
            continue;
        const QStringList vParts = sTrimmed.split(u' ', Qt::SkipEmptyParts);
        if (vParts.size() == 2 && vParts[0] == sKey)
            return vParts[1].toLower();
    }
    return std::nullopt;
}

bool TKnownHosts::Remember(const QString& sHost, int iPort, const QString& sFingerprint) const {
    const QString sKey = Key(sHost, iPort);
    QStringList vKept;
    for (const QString& sLine : ReadLines(FFileName)) {
        const QString sTrimmed = sLine.trimmed();
        if (sTrimmed.isEmpty())
            continue;
        if (!sTrimmed.startsWith(u'#') && sTrimmed.split(u' ', Qt::SkipEmptyParts).value(0) == sKey)
            continue;
        vKept.append(sTrimmed);
    }
    vKept.append(sKey + u' ' + sFingerprint.toLower());
    if (!MakePrivateFolder(QFileInfo(FFileName).absolutePath()))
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
