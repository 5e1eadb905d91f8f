// Raw key codes and lock keys against real servers. Xvnc confirms the QEMU
// Extended Key Event and, told to trust the scan codes (-RawKeyboard), types
// by them: the keys go out with the keysyms a French layout gives, and an
// xterm on Xvnc's US layout reads the characters of the physical keys. Xvnc also tells its lock keys (LED
// State), and Caps Lock sent as a raw key turns its Caps Lock on and off.
// QEMU (a machine without disk, its CPU stopped) confirms raw keys too and
// keeps the session while a table of QEMU key messages flows.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "protocol/VNCProto.h"
#include "support/RealVncServers.h"

namespace {

// Turns of the update cycle until Done, at most iTimeoutMS.
bool TurnUntil(TVNCProto& vnc, const std::function<bool()>& Done, int iTimeoutMS) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    while (std::chrono::steady_clock::now() < tEnd) {
        if (!vnc.UpdateFrameBuffer(0, 0, vnc.Width(), vnc.Height(), true))
            return false;
        if (Done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Done();
}

struct TRawKey {
    uint32_t iKeysym;
    uint32_t iCode;
};

void Tap(TVNCProto& vnc, const TRawKey& Key) {
    ASSERT_TRUE(vnc.RawKeyEvent(true, Key.iKeysym, Key.iCode));
    ASSERT_TRUE(vnc.RawKeyEvent(false, Key.iKeysym, Key.iCode));
}

TProtocolExtensions RawKeysAndLeds() {
    TProtocolExtensions e;
    e.bRawKeyCodes = true;
    e.bLockKeyLeds = true;
    return e;
}

} // namespace

TEST(RealRawKeys, XvncTypesThePhysicalKeysWhateverTheKeysymsSay) {
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    for (const char* sProgram : {"xterm", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(sProgram)).isEmpty())
            GTEST_SKIP() << "not installed: " << sProgram;

    TRealVncServer::TOptions Options;
    Options.iWidth = 640;
    Options.iHeight = 400;
    // Without it Xvnc types the keysym and takes the scan code as a hint only.
    Options.vExtraArgs = {"-RawKeyboard"};
    TRealVncServer Srv(Options);
    ASSERT_TRUE(Srv.Ready()) << Srv.Error();
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::number(Srv.Display()));

    QTemporaryDir WorkDir(QStringLiteral("/tmp/velkraw-XXXXXX"));
    ASSERT_TRUE(WorkDir.isValid());
    const QString sTyped = WorkDir.filePath(QStringLiteral("typed"));
    const QString sReady = WorkDir.filePath(QStringLiteral("ready"));
    QProcess Xterm;
    Xterm.setProcessEnvironment(Env);
    Xterm.start(QStringLiteral("xterm"),
                {QStringLiteral("-geometry"), QStringLiteral("80x24+0+0"), QStringLiteral("-e"),
                 QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                 QStringLiteral(": > \"$1\"; IFS= read -r sLine && printf '%s' \"$sLine\" > \"$0\""), sTyped,
                 sReady});
    ASSERT_TRUE(Xterm.waitForStarted(10000));
    for (int i = 0; i < 300 && !QFile::exists(sReady); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(QFile::exists(sReady)) << "the shell in the xterm did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    TVNCProto vnc;
    vnc.SetExtensions(RawKeysAndLeds());
    ASSERT_TRUE(vnc.Connect(QStringLiteral("127.0.0.1"), Srv.Port())) << Srv.Log();
    ASSERT_TRUE(vnc.SetEncodings());
    ASSERT_TRUE(TurnUntil(
        vnc, [&] { return vnc.RawKeysActive(); }, 10000))
        << "Xvnc did not confirm raw keys";
    ASSERT_TRUE(vnc.PointerEvent(0, 100, 100)); // the focus follows the pointer into the xterm
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The keys Q, W, A, Z, Shift+A and 2 with what an AZERTY layout gives
    // for them: Xvnc's US layout reads the physical keys, "qwazA2".
    const TRawKey vKeys[] = {{'a', 0x10}, {'z', 0x11}, {'q', 0x1E}, {'w', 0x2C}};
    for (const TRawKey& Key : vKeys)
        Tap(vnc, Key);
    ASSERT_TRUE(vnc.RawKeyEvent(true, 0xFFE1, 0x2A));
    Tap(vnc, {'Q', 0x1E});
    ASSERT_TRUE(vnc.RawKeyEvent(false, 0xFFE1, 0x2A));
    Tap(vnc, {0xE9, 0x03}); // eacute on the key of 2
    Tap(vnc, {0xFF0D, 0x1C});

    bool bRead = false;
    for (int i = 0; i < 400 && !bRead; ++i) {
        ASSERT_TRUE(vnc.UpdateFrameBuffer(0, 0, vnc.Width(), vnc.Height(), true));
        bRead = Xterm.state() == QProcess::NotRunning || Xterm.waitForFinished(50);
    }
    QFile Typed(sTyped);
    ASSERT_TRUE(Typed.open(QIODevice::ReadOnly));
    EXPECT_EQ(Typed.readAll(), QByteArray("qwazA2"));
    EXPECT_TRUE(vnc.Connected());
    vnc.Disconnect();
}

TEST(RealRawKeys, XvncTellsItsLockKeysAndCapsLockFollowsTheRawKey) {
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    TRealVncServer Srv(TRealVncServer::TOptions{});
    ASSERT_TRUE(Srv.Ready()) << Srv.Error();

    TVNCProto vnc;
    vnc.SetExtensions(RawKeysAndLeds());
    ASSERT_TRUE(vnc.Connect(QStringLiteral("127.0.0.1"), Srv.Port())) << Srv.Log();
    ASSERT_TRUE(vnc.SetEncodings());
    ASSERT_TRUE(TurnUntil(
        vnc, [&] { return vnc.RawKeysActive() && vnc.ServerLockKeys() >= 0; }, 10000))
        << "Xvnc told no lock keys";
    const int iBefore = vnc.ServerLockKeys();
    EXPECT_EQ(iBefore & TVNCProto::kLedCapsLock, 0);

    Tap(vnc, {0xFFE5, 0x3A});
    EXPECT_TRUE(TurnUntil(
        vnc, [&] { return (vnc.ServerLockKeys() & TVNCProto::kLedCapsLock) != 0; }, 10000));
    Tap(vnc, {0xFFE5, 0x3A});
    EXPECT_TRUE(TurnUntil(
        vnc, [&] { return vnc.ServerLockKeys() == iBefore; }, 10000));
    // Num Lock as a keysym (the way the window corrects a server that
    // does not take raw keys).
    ASSERT_TRUE(vnc.KeyEvent(VK::NUMLOCK, 0, 0, true));
    ASSERT_TRUE(vnc.KeyEvent(VK::NUMLOCK, 0, 0, false));
    EXPECT_TRUE(TurnUntil(
        vnc,
        [&] { return (vnc.ServerLockKeys() & TVNCProto::kLedNumLock) != (iBefore & TVNCProto::kLedNumLock); },
        10000));
    EXPECT_TRUE(vnc.Connected());
    vnc.Disconnect();
}

namespace {

// A QEMU machine without disk, its CPU stopped, its VNC server on a free
// display of 127.0.0.1; stopped when it goes out of scope.
class TQemu {
  public:
    TQemu() {
        for (int iTry = 0; iTry < 5 && FPort == 0; ++iTry) {
            // QEMU takes a display number, the port less 5900.
            const uint16_t iFreePort = FreeLoopbackPort();
            if (iFreePort <= 5900)
                continue;
            const int iDisplay = iFreePort - 5900;
            FProc.setProcessChannelMode(QProcess::MergedChannels);
            FProc.start(QStringLiteral("qemu-system-x86_64"),
                        {QStringLiteral("-S"), QStringLiteral("-nodefaults"), QStringLiteral("-display"),
                         QStringLiteral("none"), QStringLiteral("-machine"), QStringLiteral("pc"),
                         QStringLiteral("-m"), QStringLiteral("32"), QStringLiteral("-vnc"),
                         QStringLiteral("127.0.0.1:") + QString::number(iDisplay)});
            if (!FProc.waitForStarted(10000))
                return;
            for (int i = 0; i < 200 && FProc.state() == QProcess::Running; ++i) {
                if (!PortFree(uint16_t(5900 + iDisplay))) {
                    FPort = uint16_t(5900 + iDisplay);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (FPort == 0)
                Stop();
        }
    }
    ~TQemu() { Stop(); }
    uint16_t Port() const { return FPort; }
    QString Output() { return QString::fromLocal8Bit(FProc.readAll()); }
    bool Running() const { return FProc.state() == QProcess::Running; }

  private:
    static bool PortFree(uint16_t iPort) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Addr{};
        Addr.sin_family = AF_INET;
        Addr.sin_port = htons(iPort);
        Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bFree = bind(fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0;
        close(fd);
        return bFree;
    }
    void Stop() {
        if (FProc.state() == QProcess::NotRunning)
            return;
        FProc.terminate();
        if (!FProc.waitForFinished(3000)) {
            FProc.kill();
            FProc.waitForFinished(3000);
        }
    }
    QProcess FProc;
    uint16_t FPort = 0;
};

} // namespace

TEST(RealRawKeys, QemuConfirmsRawKeysAndKeepsTheSessionWhileTheyFlow) {
    if (QStandardPaths::findExecutable(QStringLiteral("qemu-system-x86_64")).isEmpty())
        GTEST_SKIP() << "not installed: qemu-system-x86_64";
    TQemu Qemu;
    ASSERT_NE(Qemu.Port(), 0) << "QEMU did not start: " << Qemu.Output().toStdString();

    TVNCProto vnc;
    vnc.SetExtensions(RawKeysAndLeds());
    ASSERT_TRUE(vnc.Connect(QStringLiteral("127.0.0.1"), Qemu.Port()));
    ASSERT_TRUE(vnc.SetEncodings());
    ASSERT_TRUE(TurnUntil(
        vnc, [&] { return vnc.RawKeysActive(); }, 10000))
        << "QEMU did not confirm raw keys";

    // Letters, digits, AltGr with Q, the keypad, arrows, F-keys, <LSGT>,
    // right Ctrl, the lock keys.
    const TRawKey vKeys[] = {
        {'a', 0x1E},    {'1', 0x02},    {0xFE03, 0xB8}, {'@', 0x10},    {0xFFB7, 0x47},
        {0xFF8D, 0x9C}, {0xFFAF, 0xB5}, {0xFF51, 0xCB}, {0xFF52, 0xC8}, {0xFFBE, 0x3B},
        {0xFFC9, 0x58}, {'<', 0x56},    {0xFFE4, 0x9D}, {0xFFE5, 0x3A}, {0xFF7F, 0x45},
    };
    for (int iRound = 0; iRound < 3; ++iRound)
        for (const TRawKey& Key : vKeys) {
            Tap(vnc, Key);
            ASSERT_TRUE(vnc.UpdateFrameBuffer(0, 0, vnc.Width(), vnc.Height(), true))
                << vnc.FailureReason().toStdString();
        }
    // The session is still up a while later: QEMU dropped nothing.
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (std::chrono::steady_clock::now() < tEnd) {
        ASSERT_TRUE(vnc.UpdateFrameBuffer(0, 0, vnc.Width(), vnc.Height(), true))
            << vnc.FailureReason().toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(vnc.Connected());
    EXPECT_TRUE(vnc.RawKeysActive());
    EXPECT_TRUE(Qemu.Running()) << Qemu.Output().toStdString();
    vnc.Disconnect();
}
