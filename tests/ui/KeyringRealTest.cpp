// Remembered logins in a real Secret Service: gnome-keyring-daemon on a
// private D-Bus (tests/support/PrivateSecretService.h), reached through
// QtKeychain as the viewer does. Skipped where dbus-daemon or
// gnome-keyring-daemon is not installed.
//
// The service lives as long as the test process; ctest runs each test in a
// process of its own. A test that ends the keyring daemon leaves none for
// the tests after it in the same process, which then skip.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "keyring/QtKeychainKeyring.h"
#include "settings/MoreSettings.h"
#include "support/PrivateSecretService.h"
#include "ui/frmVNCPasswordDlg.h"

namespace {

using namespace uitest;

// Logins go into a running secret service both directly, through a TQtKeychainKeyring, and by way
// of the window's own connects to scripted servers. The fixture brings the service up before the
// forms, and it is shared by the tests of one process, so a test that stores a login takes it out
// again. Distinctive passwords let FilesHolding search whole directory trees for them in the
// clear. A login read back through a separate keyring object shows that it really reached the
// service.
const QString kLocal = QStringLiteral("127.0.0.1");

// The files under sDir (the keyring's own encrypted store included) that
// hold sSecret as it is.
std::vector<std::string> FilesHolding(const std::string& sDir, const std::string& sSecret) {
    std::vector<std::string> vFound;
    // With an error code the iterator's constructor does not throw; a directory that cannot be
    // opened yields no entries and so an empty result.
    std::error_code Error;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(sDir, Error)) {
        // Directories and sockets are passed over, as there is no content to read from them.
        if (!Entry.is_regular_file())
            continue;
        std::ifstream File(Entry.path(), std::ios::binary);
        // The extra parentheses round the first argument keep this from being parsed as a function
        // declaration. The whole file is read as bytes, so zero bytes in a binary store do not cut
        // the search short.
        const std::string sContent((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
        if (sContent.find(sSecret) != std::string::npos)
            vFound.push_back(Entry.path().string());
    }
    return vFound;
}

// Whether QtKeychain has loaded libsecret, which it does for its first job.
bool LibsecretLoaded() {
    // Linux lists the files mapped into the process here, shared libraries among them.
    std::ifstream Maps("/proc/self/maps");
    const std::string sMaps((std::istreambuf_iterator<char>(Maps)), std::istreambuf_iterator<char>());
    return sMaps.find("libsecret-1.so") != std::string::npos;
}

class KeyringRealTest : public TFormsTest {
  protected:
    // The order matters: programs present, service up, daemon still running, and only then the
    // forms. A skip or failed ASSERT on the way leaves bFormsMade false.
    void SetUp() override {
        std::string sMissing;
        if (!TPrivateSecretService::Available(&sMissing))
            GTEST_SKIP() << "not installed: " << sMissing;
        // Before anything of this process speaks D-Bus.
        Service = &TPrivateSecretService::Get();
        ASSERT_TRUE(Service->Ready()) << Service->Error();
        // The service object can be ready while its daemon is gone, because StopKeyring ends the
        // daemon for the rest of the process.
        if (!Service->KeyringRunning())
            GTEST_SKIP() << "an earlier test of this process ended the keyring daemon";
        TFormsTest::SetUp();
        bFormsMade = true;
    }
    // GoogleTest calls TearDown even after SetUp has skipped, and then there are no forms to take
    // down.
    void TearDown() override {
        if (bFormsMade)
            TFormsTest::TearDown();
    }

    bool Connected() const { return VelkVNCWnd->Connection().Connected(); }
    // The same host and port text the window's connection uses, so that a test and the window
    // reach the same entry.
    static QString Key(int iPort) { return kLocal + u':' + QString::number(iPort); }

    // Points to the object shared by the process; the fixture does not own it.
    TPrivateSecretService* Service = nullptr;
    bool bFormsMade = false;
};

} // namespace

TEST_F(KeyringRealTest, OffByDefaultTheKeyringIsNotReachedAndNothingIsKept) {
    const std::string sPassword = "Kr-off-2718";
    TScriptedRfbServer Srv({VncPasswordHandshake(sPassword), VncPasswordHandshake(sPassword)});
    // In a run of several tests an earlier one may have loaded the library already, and then its
    // presence says nothing about this test.
    const bool bLoadedBefore = LibsecretLoaded();
    for (int iConnection = 0; iConnection < 2; ++iConnection) {
        EXPECT_TRUE(ConnectTypingPassword(kLocal, Srv.Port(), QString::fromStdString(sPassword)));
        EXPECT_TRUE(Connected()) << Srv.HandshakeError();
        VelkVNCWnd->cmdDisconnectClick();
    }
    // Alone in its process (as under ctest), nothing has loaded it yet.
    if (!bLoadedBefore) {
        EXPECT_FALSE(LibsecretLoaded()) << "QtKeychain started a job";
    }
    // Done before the search, so that what the forms write on closing is on disk by then.
    FreeAppForms();

    EXPECT_EQ(FilesHolding(Service->Home(), sPassword), std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(TempPath(QStringLiteral(".")).toStdString(), sPassword),
              std::vector<std::string>{});
    // Comes after the check for libsecret, since this read is itself a QtKeychain job and loads
    // the library.
    EXPECT_EQ(TQtKeychainKeyring().Read(Key(Srv.Port())).Status, TLoginKeyring::TStatus::Missing);
}

TEST_F(KeyringRealTest, LoginsAreStoredReadAndRemovedOutsideEveryFile) {
    struct TCase {
        QString sServer;
        TVNCCredentials Login;
    };
    // Between them the cases cover an empty user name, a bracketed IPv6 address, and a password
    // with non-ASCII letters and a line break, which must come back unchanged.
    const TCase vCases[] = {
        {QStringLiteral("127.0.0.1:5901"), {QString(), QStringLiteral("Kr-pw-only 5")}},
        {QStringLiteral("[::1]:5902"), {QStringLiteral("velk"), QStringLiteral("Kr-pässwörd\n7")}},
    };
    TQtKeychainKeyring Keyring;
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.sServer.toStdString());
        EXPECT_EQ(Keyring.Read(c.sServer).Status, TLoginKeyring::TStatus::Missing);
        // Write returns the problem as text, so an empty string is success.
        ASSERT_EQ(Keyring.Write(c.sServer, c.Login), QString());
        const TLoginKeyring::TLookup Lookup = Keyring.Read(c.sServer);
        ASSERT_EQ(Lookup.Status, TLoginKeyring::TStatus::Found) << Lookup.sProblem.toStdString();
        EXPECT_EQ(Lookup.Login.sUser, c.Login.sUser);
        EXPECT_EQ(Lookup.Login.sPassword, c.Login.sPassword);
        // toStdString gives UTF-8, so the "ä" is searched for as the two bytes C3 A4.
        EXPECT_EQ(FilesHolding(Service->Home(), c.Login.sPassword.toStdString()), std::vector<std::string>{});
    }
    // Servers are told apart; a second Write replaces.
    ASSERT_EQ(Keyring.Write(vCases[0].sServer, {QString(), QStringLiteral("Kr-new 6")}), QString());
    EXPECT_EQ(Keyring.Read(vCases[0].sServer).Login.sPassword, QStringLiteral("Kr-new 6"));
    // The other server's login is untouched by the second Write.
    EXPECT_EQ(Keyring.Read(vCases[1].sServer).Login.sUser, QStringLiteral("velk"));
    for (const TCase& c : vCases) {
        EXPECT_EQ(Keyring.Remove(c.sServer), QString());
        EXPECT_EQ(Keyring.Read(c.sServer).Status, TLoginKeyring::TStatus::Missing);
    }
    EXPECT_EQ(Keyring.Remove(vCases[0].sServer), QString()) << "nothing to remove is no error";
}

TEST_F(KeyringRealTest, TheSecondConnectAsksNothingAndThePasswordStaysOutOfEveryFile) {
    const std::string sPassword = "Kr-s3cret-4711";
    TScriptedRfbServer Srv({VncPasswordHandshake(sPassword), VncPasswordHandshake(sPassword)});
    VelkVNCWnd->moreSettings->RememberPasswords = true;
    VelkVNCWnd->moreSettings->WriteSettings();

    EXPECT_TRUE(ConnectTypingPassword(kLocal, Srv.Port(), QString::fromStdString(sPassword)));
    ASSERT_TRUE(Connected()) << Srv.HandshakeError();
    VelkVNCWnd->cmdDisconnectClick();

    EXPECT_EQ(ConnectUnasked(kLocal, Srv.Port()), 0);
    EXPECT_TRUE(Connected()) << Srv.HandshakeError();
    VelkVNCWnd->cmdDisconnectClick();
    FreeAppForms(); // the settings and recent hosts are written

    EXPECT_EQ(FilesHolding(Service->Home(), sPassword), std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(TempPath(QStringLiteral(".")).toStdString(), sPassword),
              std::vector<std::string>{});
    TQtKeychainKeyring Keyring;
    // Without this the empty searches above would prove little: it shows that the password was
    // stored, only not readable in a file.
    EXPECT_EQ(Keyring.Read(Key(Srv.Port())).Login.sPassword, QString::fromStdString(sPassword));
    // The service outlives this test, so the entry is taken out again.
    EXPECT_EQ(Keyring.Remove(Key(Srv.Port())), QString());
}

TEST_F(KeyringRealTest, AKeptPasswordTheServerRefusesIsDroppedAndTheNextConnectAsks) {
    TScriptedRfbServer Srv({VncPasswordHandshake("Kr-right"), VncPasswordHandshake("Kr-right")});
    TQtKeychainKeyring Keyring;
    // Written through a separate object; the window finds it because both go to the same service
    // under the same key.
    ASSERT_EQ(Keyring.Write(Key(Srv.Port()), {QString(), QStringLiteral("Kr-stale")}), QString());
    VelkVNCWnd->moreSettings->RememberPasswords = true;

    EXPECT_EQ(ConnectUnasked(kLocal, Srv.Port()), 0) << "the kept password is tried first";
    EXPECT_FALSE(Connected());
    EXPECT_EQ(vMessages.size(), 1u);
    // A fresh read from the service shows the login gone there, not merely forgotten by the
    // window.
    EXPECT_EQ(Keyring.Read(Key(Srv.Port())).Status, TLoginKeyring::TStatus::Missing);

    EXPECT_TRUE(ConnectTypingPassword(kLocal, Srv.Port(), QStringLiteral("Kr-right")));
    EXPECT_TRUE(Connected()) << Srv.HandshakeError();
    EXPECT_EQ(Keyring.Read(Key(Srv.Port())).Login.sPassword, QStringLiteral("Kr-right"));
    EXPECT_EQ(Keyring.Remove(Key(Srv.Port())), QString());
}

TEST_F(KeyringRealTest, AFrozenKeyringHoldsACallForItsBoundOnlyAndThenNotAtAll) {
    constexpr int kWaitMS = 700;
    TQtKeychainKeyring Keyring(QStringLiteral("velkvnc"), kWaitMS);
    // A read while the service still answers, so that loading the library and first reaching the
    // service do not count in the times below.
    ASSERT_EQ(Keyring.Read(QStringLiteral("127.0.0.1:5903")).Status, TLoginKeyring::TStatus::Missing);
    Service->Freeze(true);
    QElapsedTimer Clock;
    Clock.start();
    const TLoginKeyring::TLookup Lookup = Keyring.Read(QStringLiteral("127.0.0.1:5903"));
    // restart returns the time so far and starts again from zero, so the Write is timed on its
    // own.
    const qint64 iFirstMS = Clock.restart();
    const QString sWrite = Keyring.Write(QStringLiteral("127.0.0.1:5903"), {QString(), QStringLiteral("x")});
    const qint64 iSecondMS = Clock.elapsed();
    // Thawed before the results are checked, so the daemon runs again whatever they turn out to
    // be.
    Service->Freeze(false);
    EXPECT_EQ(Lookup.Status, TLoginKeyring::TStatus::Unavailable);
    EXPECT_TRUE(Lookup.sProblem.contains(QStringLiteral("did not answer"))) << Lookup.sProblem.toStdString();
    // With a wait of 700 ms the first call must take from 650 ms to just under 2200 ms: it waited
    // its time out, but not much longer.
    EXPECT_GE(iFirstMS, kWaitMS - 50);
    EXPECT_LT(iFirstMS, kWaitMS + 1500);
    EXPECT_FALSE(sWrite.isEmpty());
    // Far below the 700 ms a second wait would take, so the Write gave up without waiting.
    EXPECT_LT(iSecondMS, 100) << "once stuck, the keyring is not waited for again";
    // The late answer finds the waiting call gone.
    Spin(300);
}

TEST_F(KeyringRealTest, WithoutASecretServiceTheViewerSaysSoOnceAndAsks) {
    // Ends the daemon for the whole process, not just for this test.
    Service->StopKeyring();
    TQtKeychainKeyring Keyring;
    QElapsedTimer Clock;
    Clock.start();
    const TLoginKeyring::TLookup Lookup = Keyring.Read(QStringLiteral("127.0.0.1:5904"));
    EXPECT_EQ(Lookup.Status, TLoginKeyring::TStatus::Unavailable);
    // Nobody is there to answer, which is noticed at once; using up the full wait would mean the
    // missing service was taken for a slow one.
    EXPECT_LT(Clock.elapsed(), TQtKeychainKeyring::kDefaultWaitMS) << "an answer, not a timeout";
    EXPECT_FALSE(Lookup.sProblem.isEmpty());

    VelkVNCWnd->moreSettings->RememberPasswords = true;
    std::vector<QString> vTold;
    QObject::connect(&VelkVNCWnd->Connection(), &TVNCConnection::keyringProblem,
                     [&vTold](const QString& sText) { vTold.push_back(sText); });
    TScriptedRfbServer Srv({VncPasswordHandshake("Kr-pw"), VncPasswordHandshake("Kr-pw")});
    for (int iConnection = 0; iConnection < 2; ++iConnection) {
        SCOPED_TRACE(iConnection);
        EXPECT_TRUE(ConnectTypingPassword(kLocal, Srv.Port(), QStringLiteral("Kr-pw")));
        EXPECT_TRUE(Connected()) << Srv.HandshakeError();
        VelkVNCWnd->cmdDisconnectClick();
    }
    // One report over two connects: the second does not repeat it.
    EXPECT_EQ(vTold.size(), 1u);
    EXPECT_TRUE(vMessages.empty());
}
