// Characters beyond Latin-1 typed through TVNCProto reach a real X server as
// what they are: Xvnc shows an xterm that reads one line into a file, the
// test types Cyrillic, Greek, CJK and an emoji as key events, then Return,
// and reads the file back as UTF-8.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>

#include "input/KeySymbols.h"
#include "protocol/VNCProto.h"
#include "support/RealVncServers.h"

extern char** environ;

namespace {

// A program started with its own environment additions; stopped when it
// goes out of scope.
class TSpawned {
  public:
    TSpawned(const std::vector<std::string>& vArgs, const std::vector<std::string>& vEnvExtra) {
        std::vector<std::string> vEnv(vEnvExtra);
        for (char** p = environ; *p != nullptr; ++p)
            vEnv.emplace_back(*p);
        std::vector<char*> Argv, Envp;
        for (const std::string& s : vArgs)
            Argv.push_back(const_cast<char*>(s.c_str()));
        Argv.push_back(nullptr);
        for (const std::string& s : vEnv)
            Envp.push_back(const_cast<char*>(s.c_str()));
        Envp.push_back(nullptr);
        if (posix_spawnp(&FPid, Argv[0], nullptr, nullptr, Argv.data(), Envp.data()) != 0)
            FPid = -1;
    }
    ~TSpawned() {
        if (FPid <= 0)
            return;
        kill(FPid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(FPid, nullptr, WNOHANG) == FPid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    TSpawned(const TSpawned&) = delete;
    TSpawned& operator=(const TSpawned&) = delete;

    bool Started() const { return FPid > 0; }
    // The exit code once it ended within iTimeoutMS, else -1.
    int Wait(int iTimeoutMS) {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
        while (std::chrono::steady_clock::now() < tEnd) {
            int iStatus = 0;
            if (waitpid(FPid, &iStatus, WNOHANG) == FPid) {
                FPid = -1;
                return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return -1;
    }

  private:
    pid_t FPid = -1;
};

std::string ReadFile(const std::string& sPath) {
    std::ifstream File(sPath, std::ios::binary);
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

} // namespace

TEST(RealUnicodeKeys, NonLatinCharactersArriveInARemoteXterm) {
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    for (const char* sProgram : {"/usr/bin/xterm", "/usr/bin/xdotool"})
        if (access(sProgram, X_OK) != 0)
            GTEST_SKIP() << "not installed: " << sProgram;

    TRealVncServer::TOptions Options;
    Options.Kind = TRealVncServer::TKind::Xvnc;
    Options.iWidth = 640;
    Options.iHeight = 400;
    TRealVncServer Srv(Options);
    ASSERT_TRUE(Srv.Ready()) << Srv.Error();
    const std::string sDisplay = "DISPLAY=:" + std::to_string(Srv.Display());

    QTemporaryDir WorkDir(QStringLiteral("/tmp/velkkeys-XXXXXX"));
    ASSERT_TRUE(WorkDir.isValid());
    const std::string sTyped = WorkDir.filePath(QStringLiteral("typed")).toStdString();
    // The xterm covers the screen, so that the pointer is in it and it has
    // the keyboard (no window manager: the focus follows the pointer).
    const std::string sReady = WorkDir.filePath(QStringLiteral("ready")).toStdString();
    TSpawned Xterm({"xterm", "-geometry", "80x24+0+0", "-e", "/bin/sh", "-c",
                    ": > \"$1\"; IFS= read -r sLine && printf '%s' \"$sLine\" > \"$0\"", sTyped, sReady},
                   {sDisplay, "LC_ALL=C.UTF-8"});
    ASSERT_TRUE(Xterm.Started());
    bool bMapped = false;
    for (int i = 0; i < 100 && !bMapped; ++i) {
        TSpawned Search({"xdotool", "search", "--onlyvisible", "--class", "xterm"}, {sDisplay});
        bMapped = Search.Wait(5000) == 0;
        if (!bMapped)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(bMapped) << "the xterm did not appear on Xvnc\n" << Srv.Log();
    // Keys typed before the shell in the xterm runs may be dropped.
    for (int i = 0; i < 200 && access(sReady.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(access(sReady.c_str(), F_OK), 0) << "the shell in the xterm did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    TVNCProto vnc;
    ASSERT_TRUE(vnc.Connect(QStringLiteral("127.0.0.1"), Srv.Port())) << Srv.Log();
    ASSERT_TRUE(vnc.SetEncodings());
    ASSERT_TRUE(vnc.PointerEvent(0, 100, 100));
    // The focus follows the pointer into the xterm.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // A Latin key first: an xterm that has not yet seen a key reads the
    // first keysym Xvnc adds to its keymap with the keymap it had before.
    // Then Cyrillic zhe and capital ZHE, Greek alpha, CJK zhong, an emoji
    // beyond the Basic Multilingual Plane, and Latin-1 e-acute on its old
    // keysym.
    const std::u32string sText = U"xжЖα中😀é";
    for (const char32_t c : sText) {
        ASSERT_TRUE(vnc.KeyEvent(0, 0, c, true));
        ASSERT_TRUE(vnc.KeyEvent(0, 0, c, false));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(vnc.KeyEvent(VK::RETURN, 0, 13, true));
    ASSERT_TRUE(vnc.KeyEvent(VK::RETURN, 0, 13, false));

    EXPECT_EQ(Xterm.Wait(20000), 0) << "the xterm did not read a line";
    EXPECT_EQ(ReadFile(sTyped), "xжЖα中😀é");
    vnc.Disconnect();
}
