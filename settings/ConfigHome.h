#pragma once

#include <QString>

// The viewer's folder among the user's configuration files,
// $XDG_CONFIG_HOME/velkvnc (~/.config/velkvnc when the variable is unset).
// Started from the desktop, the viewer keeps its preferences, recent hosts
// and saved connections there instead of in the working directory, which is
// then the home folder.
class TConfigHome {
  public:
    // The preferences' file name inside the folder.
    static inline const QString kSettingsName = QStringLiteral("VelkVNC.ini");

    static QString Folder();
    // Creates sPath and what is missing above it; the folder itself is made
    // the owner's only (0700). One that exists already is left as it is.
    static bool MakePrivateFolder(const QString& sPath);
    // Makes sure the viewer can keep its files in sFolder: an empty text
    // when it can, else a message for the user that says so and why.
    static QString Prepare(const QString& sFolder);
};
