#include "support/PrivateSecretService.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

bool OnPath(const std::string& sProgram) {
    const char* pPath = std::getenv("PATH");
    std::stringstream Dirs(pPath != nullptr ? pPath : "/usr/bin:/bin");
    std::string sDir;
    while (std::getline(Dirs, sDir, ':'))
        if (!sDir.empty() && access((sDir + "/" + sProgram).c_str(), X_OK) == 0)
            return true;
    return false;
}

// A session bus that only routes: no <servicedir>, so nothing is started on
// demand (the system's org.freedesktop.secrets.service would otherwise
// start a keyring daemon of its own). The <listen> is replaced by the
// address given on the command line.
const char* const kBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// $1 the folder. Starts the bus and the keyring daemon (unlocking a new
// login keyring with a known password), tells the keyring's pid in
// keyring.pid once the Secret Service answers on the bus, then waits for
// its standard input to end, ends both and removes the folder.
const char* const kWatchdog = R"(
dir=$1
export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
dbus-daemon --config-file="$dir/bus.conf" --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile \
  </dev/null >"$dir/bus.log" 2>&1 &
bus=$!
i=0
while [ ! -S "$dir/bus" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
printf '%s' velk-keyring-test | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$dir/keyring.log" 2>&1 &
keyring=$!
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
  i=$((i+1))
  [ $i -ge 200 ] && break
  sleep 0.05
done
echo $keyring >"$dir/keyring.pid.new" && mv "$dir/keyring.pid.new" "$dir/keyring.pid"
read -r _
kill -CONT $keyring 2>/dev/null
kill $keyring $bus 2>/dev/null
wait
rm -rf "$dir"
)";

void SetEnv(const char* pName, const std::string& sValue) {
    setenv(pName, sValue.c_str(), 1);
}

// Running, neither gone nor a zombie (the watchdog reaps its children only
// at the end).
bool Alive(pid_t Pid) {
    std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string sPid, sName, sState;
    if (!(Stat >> sPid >> sName >> sState))
        return false;
    return sState != "Z" && sState != "X";
}

} // namespace

bool TPrivateSecretService::Available(std::string* pMissing) {
    std::string sMissing;
    for (const char* pProgram : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"})
        if (!OnPath(pProgram))
            sMissing += std::string(sMissing.empty() ? "" : ", ") + pProgram;
    if (pMissing != nullptr)
        *pMissing = sMissing;
    return sMissing.empty();
}

TPrivateSecretService& TPrivateSecretService::Get() {
    // Never destroyed: the daemons must outlast every D-Bus connection of
    // the process.
    static TPrivateSecretService* pService = new TPrivateSecretService();
    return *pService;
}

TPrivateSecretService::TPrivateSecretService() {
    FReady = Start();
}

bool TPrivateSecretService::Start() {
    char szDir[] = "/tmp/velk-keyring-XXXXXX";
    if (mkdtemp(szDir) == nullptr) {
        FError = "cannot make a temporary folder";
        return false;
    }
    FDir = szDir;
    FHome = FDir + "/home";
    namespace fs = std::filesystem;
    std::error_code Ignored;
    fs::create_directories(FHome + "/.local/share", Ignored);
    fs::create_directories(FHome + "/.config", Ignored);
    fs::create_directories(FHome + "/.cache", Ignored);
    fs::create_directories(FDir + "/run", Ignored);
    fs::permissions(FDir + "/run", fs::perms::owner_all, Ignored);
    std::ofstream(FDir + "/bus.conf") << kBusConfig;

    SetEnv("HOME", FHome);
    SetEnv("XDG_DATA_HOME", FHome + "/.local/share");
    SetEnv("XDG_CONFIG_HOME", FHome + "/.config");
    SetEnv("XDG_CACHE_HOME", FHome + "/.cache");
    SetEnv("XDG_RUNTIME_DIR", FDir + "/run");
    SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + FDir + "/bus");
    // A desktop named in the environment would steer QtKeychain elsewhere.
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("DESKTOP_SESSION");
    unsetenv("KDE_FULL_SESSION");

    int Pipe[2];
    if (pipe2(Pipe, O_CLOEXEC) != 0) {
        FError = "cannot make a pipe";
        return false;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[0], 0);
    posix_spawnattr_t Attr;
    posix_spawnattr_init(&Attr);
    // Its own process group: a terminal's Ctrl+C reaches the test alone, and
    // the watchdog still ends the daemons.
    posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&Attr, 0);
    std::vector<char*> vArgv = {const_cast<char*>("sh"),
                                const_cast<char*>("-c"),
                                const_cast<char*>(kWatchdog),
                                const_cast<char*>("velk-keyring-watchdog"),
                                FDir.data(),
                                nullptr};
    pid_t Pid = 0;
    const int iSpawn = posix_spawnp(&Pid, "sh", &Actions, &Attr, vArgv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attr);
    close(Pipe[0]);
    if (iSpawn != 0) {
        close(Pipe[1]);
        FError = "cannot start sh";
        return false;
    }
    // Pipe[1] stays open, unused, until the process ends.

    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < Deadline) {
        std::ifstream PidFile(FDir + "/keyring.pid");
        if (PidFile >> FKeyringPid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (FKeyringPid <= 0 || !Alive(FKeyringPid)) {
        std::ifstream Log(FDir + "/keyring.log");
        FError = "the keyring daemon did not start: " +
                 std::string(std::istreambuf_iterator<char>(Log), std::istreambuf_iterator<char>());
        FKeyringPid = 0;
        return false;
    }
    return true;
}

void TPrivateSecretService::Freeze(bool bFrozen) {
    if (FKeyringPid > 0)
        kill(FKeyringPid, bFrozen ? SIGSTOP : SIGCONT);
}

void TPrivateSecretService::StopKeyring() {
    if (FKeyringPid <= 0)
        return;
    kill(FKeyringPid, SIGCONT);
    kill(FKeyringPid, SIGTERM);
    // Gone from the bus once the process is gone.
    for (int i = 0; i < 200 && Alive(FKeyringPid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FKeyringPid = 0;
}
