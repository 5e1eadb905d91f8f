#pragma once

// Tests that run this program a second time on a real display: the fixture
// of the tests of that second run, and the run under Xvfb.

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include "StatusTestSupport.h"

namespace uitest {

// The main window connected to a scripted server, in the second run only
// (the one with the variable szMarker set); the ordinary run skips.
class TChildRunTest : public TStatusTest {
  protected:
    explicit TChildRunTest(const char* szMarker) : FMarker(szMarker) {}
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(FMarker))
            GTEST_SKIP() << "runs only as the second run, with " << FMarker << " set";
        TStatusTest::SetUp();
    }
    void TearDown() override {
        if (qEnvironmentVariableIsSet(FMarker))
            TStatusTest::TearDown();
    }

  private:
    const char* FMarker;
};

// Runs this test program a second time under an Xvfb of its own (xvfb-run,
// which picks a free display), with the xcb platform, only the tests of
// sFilter and the variable szMarker set; then checks that the child passed
// iTests tests. Skips when a program it needs is not installed.
inline void RunSelfUnderXvfb(const char* szMarker, const QString& sFilter,
                             const QStringList& vAlsoNeeded = {}, int iTests = 1) {
    constexpr int kChildTimeoutMS = 180000;
    QStringList vNeeded{QStringLiteral("xvfb-run"), QStringLiteral("Xvfb"), QStringLiteral("xauth")};
    vNeeded += vAlsoNeeded;
    for (const QString& sTool : vNeeded)
        if (QStandardPaths::findExecutable(sTool).isEmpty())
            GTEST_SKIP() << sTool.toStdString() << " is not installed";

    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QString::fromLatin1(szMarker), QStringLiteral("1"));
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Env.remove(QStringLiteral("DISPLAY"));
    Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // libxkbcommon-x11 hands strndup buffers without a terminating zero,
    // which strict string checking takes for an overflow; that check is the
    // business of the offscreen tests.
    Env.insert(QStringLiteral("ASAN_OPTIONS"),
               Env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    if (!Env.contains(QStringLiteral("LSAN_OPTIONS")))
        Env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QStringLiteral("suppressions=" VELK_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0"));

    QString sOutput;
    int iExitCode = -1;
    // Two xvfb-runs starting at once may both pick the same display; the
    // loser is simply started again.
    for (int iAttempt = 0; iAttempt < 3; ++iAttempt) {
        QProcess Child;
        Child.setProcessEnvironment(Env);
        Child.setProcessChannelMode(QProcess::MergedChannels);
        // A process group of its own, so a hung run is ended with its Xvfb.
        Child.setChildProcessModifier([] { ::setpgid(0, 0); });
        Child.start(QStringLiteral("xvfb-run"),
                    {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
                     QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + sFilter});
        ASSERT_TRUE(Child.waitForStarted(20000));
        if (!Child.waitForFinished(kChildTimeoutMS)) {
            ::kill(-pid_t(Child.processId()), SIGTERM);
            if (!Child.waitForFinished(5000))
                ::kill(-pid_t(Child.processId()), SIGKILL);
            Child.waitForFinished(5000);
            FAIL() << "the run under Xvfb did not end in time:\n" << Child.readAll().toStdString();
        }
        sOutput = QString::fromLocal8Bit(Child.readAll());
        iExitCode = Child.exitStatus() == QProcess::NormalExit ? Child.exitCode() : -1;
        if (!sOutput.contains(QStringLiteral("Xvfb failed to start")))
            break;
    }
    EXPECT_EQ(iExitCode, 0) << sOutput.toStdString();
    const QString sPassed = QStringLiteral("[  PASSED  ] %1 test").arg(iTests);
    EXPECT_TRUE(sOutput.contains(sPassed)) << sOutput.toStdString();
}

} // namespace uitest
