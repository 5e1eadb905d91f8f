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

#include <vector>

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

    // The key events of a keysym the server got, in order: true a press.
    std::vector<bool> KeyEvents(uint32_t iKeysym) const {
        std::vector<bool> vDown;
        for (const TClientMsg& Msg : MessagesOfType(Srv->ReceivedAfterHandshake(), 4))
            if (Msg.Keysym() == iKeysym)
                vDown.push_back(Msg.Down());
        return vDown;
    }

  private:
    const char* FMarker;
};

// The environment of the second run: szMarker set, the platform sPlatform,
// no display inherited from the first.
inline QProcessEnvironment ChildRunEnvironment(const char* szMarker, const QString& sPlatform) {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QString::fromLatin1(szMarker), QStringLiteral("1"));
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), sPlatform);
    Env.remove(QStringLiteral("DISPLAY"));
    Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // libxkbcommon hands strndup buffers without a terminating zero, which
    // strict string checking takes for an overflow; that check is the
    // business of the offscreen tests.
    Env.insert(QStringLiteral("ASAN_OPTIONS"),
               Env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    if (!Env.contains(QStringLiteral("LSAN_OPTIONS")))
        Env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QStringLiteral("suppressions=" VELK_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0"));
    return Env;
}

struct TChildRunResult {
    bool bEnded = false;
    int iExitCode = -1; // -1 also when it crashed
    QString sOutput;
};

// Runs sProgram in a process group of its own, so that a run that does not
// end in time is ended with everything it started.
inline TChildRunResult RunChildGroup(const QProcessEnvironment& Env, const QString& sProgram,
                                     const QStringList& vArgs) {
    constexpr int kChildTimeoutMS = 180000;
    TChildRunResult Result;
    QProcess Child;
    Child.setProcessEnvironment(Env);
    Child.setProcessChannelMode(QProcess::MergedChannels);
    Child.setChildProcessModifier([] { ::setpgid(0, 0); });
    Child.start(sProgram, vArgs);
    if (!Child.waitForStarted(20000)) {
        Result.sOutput = sProgram + QStringLiteral(" did not start: ") + Child.errorString();
        return Result;
    }
    Result.bEnded = Child.waitForFinished(kChildTimeoutMS);
    if (!Result.bEnded) {
        ::kill(-pid_t(Child.processId()), SIGTERM);
        if (!Child.waitForFinished(5000))
            ::kill(-pid_t(Child.processId()), SIGKILL);
        Child.waitForFinished(5000);
    }
    Result.sOutput = QString::fromLocal8Bit(Child.readAll());
    if (Result.bEnded && Child.exitStatus() == QProcess::NormalExit)
        Result.iExitCode = Child.exitCode();
    return Result;
}

// The second run ended in time, passed and ran iTests tests.
inline void ExpectChildPassed(const TChildRunResult& Result, int iTests) {
    ASSERT_TRUE(Result.bEnded) << "the second run did not start or did not end in time:\n"
                               << Result.sOutput.toStdString();
    EXPECT_EQ(Result.iExitCode, 0) << Result.sOutput.toStdString();
    const QString sPassed = QStringLiteral("[  PASSED  ] %1 test").arg(iTests);
    EXPECT_TRUE(Result.sOutput.contains(sPassed)) << Result.sOutput.toStdString();
}

// Runs this test program a second time under an Xvfb of its own (xvfb-run,
// which picks a free display), with the xcb platform, only the tests of
// sFilter and the variable szMarker set; then checks that the child passed
// iTests tests. Skips when a program it needs is not installed.
inline void RunSelfUnderXvfb(const char* szMarker, const QString& sFilter,
                             const QStringList& vAlsoNeeded = {}, int iTests = 1) {
    QStringList vNeeded{QStringLiteral("xvfb-run"), QStringLiteral("Xvfb"), QStringLiteral("xauth")};
    vNeeded += vAlsoNeeded;
    for (const QString& sTool : vNeeded)
        if (QStandardPaths::findExecutable(sTool).isEmpty())
            GTEST_SKIP() << sTool.toStdString() << " is not installed";

    const QProcessEnvironment Env = ChildRunEnvironment(szMarker, QStringLiteral("xcb"));
    TChildRunResult Result;
    // Two xvfb-runs starting at once may both pick the same display; the
    // loser is simply started again.
    for (int iAttempt = 0; iAttempt < 3; ++iAttempt) {
        Result = RunChildGroup(
            Env, QStringLiteral("xvfb-run"),
            {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
             QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + sFilter});
        if (!Result.sOutput.contains(QStringLiteral("Xvfb failed to start")))
            break;
    }
    ExpectChildPassed(Result, iTests);
}

} // namespace uitest
