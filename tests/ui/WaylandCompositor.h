#pragma once

// A headless Wayland compositor of a test's own, and this test program run a
// second time as its client.

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "ChildRun.h"

namespace uitest {

// The compositor runs on a private runtime directory (mode 0700), in a
// process group of its own; the object ends the group (the compositor and
// whatever it started) and removes the directory.
class TWaylandCompositor {
  public:
    // Who runs the compositor: the test's own user, or, when the tests run
    // as root, nobody (some compositors refuse to run as root).
    enum class TUser { Same, Unprivileged };

    explicit TWaylandCompositor(TUser User = TUser::Same) {
        if (!FRuntime.isValid() || !FClientRuntime.isValid())
            return;
        for (const QString& sDir : {FRuntime.path(), FClientRuntime.path()})
            ::chmod(QFile::encodeName(sDir).constData(), S_IRWXU);
        FUid = ::geteuid();
        FGid = ::getegid();
        if (User == TUser::Unprivileged && FUid == 0) {
            FUid = kNobody;
            FGid = kNobody;
            FValid = ::chown(QFile::encodeName(FRuntime.path()).constData(), FUid, FGid) == 0;
        } else {
            FValid = true;
        }
    }

    // Starts the compositor with the variables of Extra added to the
    // environment. Files a test puts into RuntimeDir() before are there
    // for it to read.
    bool Start(const QString& sProgram, const QStringList& vArgs, const QProcessEnvironment& Extra = {}) {
        if (!FValid)
            return false;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime.path());
        // No configuration of the user's own is read.
        Env.insert(QStringLiteral("HOME"), FRuntime.path());
        Env.remove(QStringLiteral("DISPLAY"));
        Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        for (const QString& sName : Extra.keys())
            Env.insert(sName, Extra.value(sName));
        FProcess.setProcessEnvironment(Env);
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        const bool bSwitchUser = FUid != ::geteuid();
        const uid_t iUid = FUid;
        const gid_t iGid = FGid;
        FProcess.setChildProcessModifier([bSwitchUser, iUid, iGid] {
            ::setpgid(0, 0);
            if (bSwitchUser && (::setgroups(0, nullptr) != 0 || ::setgid(iGid) != 0 || ::setuid(iUid) != 0))
                ::_exit(126);
        });
        FProcess.start(sProgram, vArgs);
        if (!FProcess.waitForStarted(10000))
            return false;
        FGroup = pid_t(FProcess.processId());
        return true;
    }

    ~TWaylandCompositor() {
        if (FGroup <= 0)
            return;
        if (FProcess.state() != QProcess::NotRunning) {
            ::kill(-FGroup, SIGTERM);
            if (!FProcess.waitForFinished(5000)) {
                ::kill(-FGroup, SIGKILL);
                FProcess.waitForFinished(3000);
            }
        }
        // What the compositor started may outlive it in the group.
        ::kill(-FGroup, SIGKILL);
    }
    TWaylandCompositor(const TWaylandCompositor&) = delete;
    TWaylandCompositor& operator=(const TWaylandCompositor&) = delete;

    // Waits until the compositor listens on a socket of its runtime
    // directory whose name matches sPattern (a wildcard).
    bool WaitReady(const QString& sPattern) {
        WaitUntil([&] { return !Socket(sPattern).isEmpty() || FProcess.state() == QProcess::NotRunning; },
                  20000);
        FSocket = Socket(sPattern);
        return !FSocket.isEmpty() && FProcess.state() == QProcess::Running;
    }

    QString RuntimeDir() const { return FRuntime.path(); }
    QString Output() { return QString::fromLocal8Bit(FProcess.readAll()); }

    // The environment of a client of the compositor, based on Env. The
    // client keeps a runtime directory of its own (the compositor's may
    // belong to another user) and names the socket by its full path.
    QProcessEnvironment ClientEnvironment(QProcessEnvironment Env) const {
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FClientRuntime.path());
        Env.insert(QStringLiteral("WAYLAND_DISPLAY"), FSocket);
        Env.remove(QStringLiteral("DISPLAY"));
        return Env;
    }

  private:
    static constexpr uid_t kNobody = 65534;

    QString Socket(const QString& sPattern) const {
        const QFileInfoList vFound =
            QDir(FRuntime.path()).entryInfoList({sPattern}, QDir::System | QDir::Hidden, QDir::Name);
        return vFound.isEmpty() ? QString() : vFound.first().absoluteFilePath();
    }

    QTemporaryDir FRuntime{QStringLiteral("/tmp/velkwl-XXXXXX")};
    QTemporaryDir FClientRuntime{QStringLiteral("/tmp/velkwlc-XXXXXX")};
    bool FValid = false;
    uid_t FUid = 0;
    gid_t FGid = 0;
    QString FSocket;
    QProcess FProcess;
    pid_t FGroup = 0;
};

// Runs this test program a second time as a client of Compositor, with the
// wayland platform, only the tests of sFilter, the variable szMarker and the
// variables of Extra set; then checks that it passed iTests tests.
inline void RunSelfOnWayland(const char* szMarker, const QString& sFilter,
                             const TWaylandCompositor& Compositor, const QProcessEnvironment& Extra = {},
                             int iTests = 1) {
    QProcessEnvironment Env =
        Compositor.ClientEnvironment(ChildRunEnvironment(szMarker, QStringLiteral("wayland")));
    // The Wayland and EGL libraries keep caches for the life of the process;
    // leaks are the business of the offscreen tests.
    Env.insert(QStringLiteral("ASAN_OPTIONS"),
               Env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    for (const QString& sName : Extra.keys())
        Env.insert(sName, Extra.value(sName));
    ExpectChildPassed(RunChildGroup(Env, QCoreApplication::applicationFilePath(),
                                    {QStringLiteral("--gtest_filter=") + sFilter}),
                      iTests);
}

} // namespace uitest
