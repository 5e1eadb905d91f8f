/*
 * Finds and creates the viewer's folder among the user's configuration files and tests whether
 * files can be made in it. Prepare creates the folder before it probes, and turns either failure
 * into a message for the user.
 */
#include "settings/ConfigHome.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

QString TConfigHome::Folder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/velkvnc");
}

bool TConfigHome::MakePrivateFolder(const QString& sPath) {
    const QFileInfo Info(sPath);
    if (Info.isDir())
        return true;
    if (!QDir().mkpath(Info.absolutePath()))
        return false;
    // mkdir also returns false when the folder has appeared since the first check, made by another
    // process for example; the second look counts that as success.
    return QDir().mkdir(Info.absoluteFilePath(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           QFileInfo(sPath).isDir();
}

QString TConfigHome::Prepare(const QString& sFolder) {
    const QString sLost = QStringLiteral(" Preferences and recent hosts will not be saved.");
    if (!MakePrivateFolder(sFolder))
        return QStringLiteral("Cannot create the folder %1 for the viewer's preferences.").arg(sFolder) +
               sLost;
    // Permission bits do not tell everything (read-only mounts, ACLs), so a
    // file is made and dropped to find out.
    QTemporaryFile Probe(sFolder + QStringLiteral("/probe-XXXXXX"));
    if (!Probe.open())
        return QStringLiteral("Cannot write to the folder %1: %2.").arg(sFolder, Probe.errorString()) + sLost;
    return {};
}
