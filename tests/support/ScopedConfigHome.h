#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Points $XDG_CONFIG_HOME at a test's own folder for the object's lifetime,
// then puts back what was there (or nothing), so no test writes to the
// user's real configuration.
class TScopedConfigHome {
  public:
    explicit TScopedConfigHome(const QString& sPath)
        : FHad(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")), FOld(qgetenv("XDG_CONFIG_HOME")) {
        Set(sPath);
    }
    ~TScopedConfigHome() {
        if (FHad)
            qputenv("XDG_CONFIG_HOME", FOld);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    TScopedConfigHome(const TScopedConfigHome&) = delete;
    TScopedConfigHome& operator=(const TScopedConfigHome&) = delete;

    void Set(const QString& sPath) const { qputenv("XDG_CONFIG_HOME", sPath.toLocal8Bit()); }

  private:
    bool FHad;
    QByteArray FOld;
};
