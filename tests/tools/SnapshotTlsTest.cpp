// velkvnc-snapshot over VeNCrypt against TigerVNC's Xvnc set to each TLS
// security type: the picture equals the X server's own screenshot, wrong
// passwords and users the server does not allow give the server's reason,
// no piece of a password shows in the tool's output, and certificates that
// do not verify (unknown authority, wrong host, expired, a different
// fingerprint than the one accepted) are refused. Certificates are made here
// with certtool; Plain logins are checked by a PAM service of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include "ImageDifference.h"
#include "SnapshotCapture.h"
#include "XwdImage.h"
#include "protocol/VNCProto.h"
#include "support/ProgramRun.h"
#include "support/RealVncServers.h"
#include "support/TestCertificates.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 150;

// The one login the throw-away PAM service accepts. The password is unlike
// anything the tool prints, so a piece of it in the output is a leak.
constexpr char kPlainUser[] = "velk-nobody";
constexpr char kPlainPassword[] = "Zq8vWx3Rk-pl41n";
constexpr char kPlainPasswordLine[] = "Zq8vWx3Rk-pl41n\n";
// Xvnc's reason for a Plain login it refuses, for a wrong password and for a
// user it does not allow alike.
constexpr char kPlainRefusal[] = "failed: Authentication failure: invalid password or username";

// Where PAM modules live: the multiarch and plain library folders, and the
// folder of libpam itself as ldconfig knows it.
std::string FindPamModule(const std::string& sModule) {
    std::vector<std::string> vDirs = {"/lib/x86_64-linux-gnu/security",
                                      "/usr/lib/x86_64-linux-gnu/security",
                                      "/lib/aarch64-linux-gnu/security",
                                      "/usr/lib/aarch64-linux-gnu/security",
                                      "/lib/security",
                                      "/lib64/security",
                                      "/usr/lib/security",
                                      "/usr/lib64/security"};
    const TProgramRun Ldconfig = RunProgram({"/sbin/ldconfig", "-p"}, 10000);
    std::stringstream Lines(Ldconfig.sOutput);
    for (std::string sLine; std::getline(Lines, sLine);) {
        const size_t iArrow = sLine.find("=> ");
        if (sLine.find("libpam.so") == std::string::npos || iArrow == std::string::npos)
            continue;
        const std::string sLibrary = sLine.substr(iArrow + 3);
        const size_t iSlash = sLibrary.rfind('/');
        if (iSlash != std::string::npos)
            vDirs.push_back(sLibrary.substr(0, iSlash) + "/security");
    }
    for (const std::string& sDir : vDirs)
        if (access((sDir + "/" + sModule).c_str(), R_OK) == 0)
            return sDir + "/" + sModule;
    return {};
}

// A PAM service of its own for this test process, so that Xvnc can check a
// Plain password without any real account: pam_exec hands the password to a
// script that accepts kPlainUser with kPlainPassword only. Both files go
// when the object does.
class TPamService {
  public:
    // Empty when the service could not be made; sUnavailable says why.
    std::string sName;
    std::string sUnavailable;

    TPamService() {
        const std::string sExec = FindPamModule("pam_exec.so");
        const std::string sPermit = FindPamModule("pam_permit.so");
        if (sExec.empty() || sPermit.empty()) {
            sUnavailable = "pam_exec.so or pam_permit.so is not installed";
            return;
        }
        if (access("/etc/pam.d", W_OK) != 0) {
            sUnavailable = "/etc/pam.d is not writable";
            return;
        }
        const std::string sScript = FDir.filePath(QStringLiteral("check-login")).toStdString();
        if (!FDir.isValid() || sScript.find_first_of(" \t\n[]\\'") != std::string::npos) {
            sUnavailable = "no temporary folder usable in a PAM configuration";
            return;
        }
        // pam_exec gives the user in PAM_USER and the password on standard
        // input, ended by a NUL.
        {
            std::ofstream Script(sScript);
            Script << "#!/bin/sh\n"
                   << "[ \"$PAM_USER\" = '" << kPlainUser << "' ] || exit 1\n"
                   << "sPassword=$(tr -d '\\000')\n"
                   << "[ \"$sPassword\" = '" << kPlainPassword << "' ] || exit 1\n"
                   << "exit 0\n";
            if (!Script.flush()) {
                sUnavailable = "cannot write " + sScript;
                return;
            }
        }
        if (chmod(sScript.c_str(), 0700) != 0) {
            sUnavailable = "cannot make " + sScript + " executable";
            return;
        }
        const std::string sService = "velkvnc-test-" + std::to_string(getpid());
        FConfigPath = "/etc/pam.d/" + sService;
        {
            std::ofstream Config(FConfigPath);
            Config << "auth required " << sExec << " expose_authtok quiet " << sScript << "\n"
                   << "account required " << sPermit << "\n";
            if (!Config.flush()) {
                sUnavailable = "cannot write " + FConfigPath;
                return;
            }
        }
        sName = sService;
    }
    ~TPamService() {
        if (!FConfigPath.empty())
            ::unlink(FConfigPath.c_str());
    }
    TPamService(const TPamService&) = delete;
    TPamService& operator=(const TPamService&) = delete;

  private:
    QTemporaryDir FDir;
    std::string FConfigPath;
};

// The first piece of the password (the whole of a short one, else any four
// characters of it in a row) that the output shows; empty when none.
std::string PasswordTrace(const std::string& sOutput, const std::string& sPassword) {
    const size_t iPiece = std::min<size_t>(4, sPassword.size());
    for (size_t i = 0; iPiece > 0 && i + iPiece <= sPassword.size(); ++i)
        if (sOutput.find(sPassword.substr(i, iPiece)) != std::string::npos)
            return sPassword.substr(i, iPiece);
    return {};
}

struct TTlsCase {
    const char* sName;
    const char* sSecurityTypes; // Xvnc's -SecurityTypes
    const char* sCertificate;   // the server's certificate, "" for none
    std::vector<std::string> vOptions;
    bool bCA;            // --ca with the test authority
    const char* sAccept; // --accept-fingerprint of this certificate, "" for none
    const char* sStdin;  // the password given, "" for none
    bool bSuccess;
    const char* sReason; // part of the failure text
    bool bNeedsPam;      // the password must really be checked (Plain logins that succeed)
};

const TTlsCase kCases[] = {
    {"TLSNone", "TLSNone", "", {"--encryption", "prefer"}, false, "", "", true, "", false},
    {"TLSVnc true colour", "TLSVnc", "", {"--encryption", "require"}, false, "", "secret\n", true, "", false},
    {"TLSVnc 256 colours",
     "TLSVnc",
     "",
     {"--encryption", "require", "--colour-mode", "256"},
     false,
     "",
     "secret\n",
     true,
     "",
     false},
    {"TLSVnc wrong password",
     "TLSVnc",
     "",
     {"--encryption", "require"},
     false,
     "",
     "wrong\n",
     false,
     "authentication with",
     false},
    {"X509None", "X509None", "good", {"--encryption", "prefer"}, true, "", "", true, "", false},
    {"X509Vnc true colour",
     "X509Vnc",
     "good",
     {"--encryption", "require"},
     true,
     "",
     "secret\n",
     true,
     "",
     false},
    {"X509Vnc 256 colours",
     "X509Vnc",
     "good",
     {"--encryption", "require", "--colour-mode", "256"},
     true,
     "",
     "secret\n",
     true,
     "",
     false},
    {"X509Plain wrong password",
     "X509Plain",
     "good",
     {"--encryption", "require", "--user", kPlainUser},
     true,
     "",
     "wrong\n",
     false,
     kPlainRefusal,
     false},
    {"TLSPlain true colour",
     "TLSPlain",
     "",
     {"--encryption", "require", "--user", kPlainUser, "--allow-unverified"},
     false,
     "",
     kPlainPasswordLine,
     true,
     "",
     true},
    {"X509Plain 256 colours",
     "X509Plain",
     "good",
     {"--encryption", "require", "--user", kPlainUser, "--colour-mode", "256"},
     true,
     "",
     kPlainPasswordLine,
     true,
     "",
     true},
    {"Plain user not allowed",
     "TLSPlain",
     "",
     {"--encryption", "require", "--user", "velk-stranger", "--allow-unverified"},
     false,
     "",
     kPlainPasswordLine,
     false,
     kPlainRefusal,
     false},
    // Anonymous TLS does not prove who the server is: without
    // --allow-unverified the login is not sent.
    {"TLSPlain not allowed unverified",
     "TLSPlain",
     "",
     {"--encryption", "require", "--user", kPlainUser},
     false,
     "",
     kPlainPasswordLine,
     false,
     "nothing was sent (allow it with --allow-unverified)",
     false},
    {"verified against anonymous TLS only",
     "TLSNone,TLSVnc,TLSPlain",
     "",
     {"--encryption", "verified", "--user", kPlainUser},
     false,
     "",
     kPlainPasswordLine,
     false,
     "offers only encryption that does not verify its identity",
     false},
    {"unknown authority",
     "X509None",
     "good",
     {"--encryption", "require"},
     false,
     "",
     "",
     false,
     "signed by an unknown authority",
     false},
    {"wrong host",
     "X509None",
     "wronghost",
     {"--encryption", "require"},
     true,
     "",
     "",
     false,
     "issued for another host name",
     false},
    {"expired", "X509None", "expired", {"--encryption", "require"}, true, "", "", false, "expired", false},
    {"self-signed, fingerprint accepted",
     "X509Vnc",
     "self",
     {"--encryption", "require"},
     false,
     "self",
     "secret\n",
     true,
     "",
     false},
    {"self-signed, another fingerprint",
     "X509None",
     "self",
     {"--encryption", "require"},
     false,
     "good",
     "",
     false,
     "is not trusted",
     false},
    {"require against VncAuth only",
     "VncAuth",
     "",
     {"--encryption", "require"},
     false,
     "",
     "secret\n",
     false,
     "offers no encrypted connection",
     false},
    {"off against TLS only",
     "TLSVnc",
     "",
     {},
     false,
     "",
     "secret\n",
     false,
     "no security type this viewer supports",
     false},
};

std::ostream& operator<<(std::ostream& os, const TTlsCase& c) {
    return os << c.sName;
}

class SnapshotTls : public ::testing::TestWithParam<TTlsCase> {
  protected:
    static inline std::unique_ptr<TTestCertificates> FCertificates;
    static inline std::unique_ptr<TPamService> FPam;

    static void SetUpTestSuite() {
        FPam = std::make_unique<TPamService>();
        if (!InPath("certtool") || !InPath("openssl"))
            return;
        FCertificates = std::make_unique<TTestCertificates>();
        if (!FCertificates->Make())
            ADD_FAILURE() << FCertificates->sError;
    }
    static void TearDownTestSuite() {
        FCertificates.reset();
        FPam.reset();
    }
};

} // namespace

TEST_P(SnapshotTls, ConnectsOrRefuses) {
    const TTlsCase& c = GetParam();
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    if (!FCertificates || !InPath("xwd"))
        GTEST_SKIP() << "not installed: certtool, openssl or xwd";
    TTestCertificates& Certs = *FCertificates;
    if (c.bNeedsPam && FPam->sName.empty())
        GTEST_SKIP() << "no PAM service to check a Plain password: " << FPam->sUnavailable;

    TRealVncServer::TOptions Options;
    Options.Kind = TRealVncServer::TKind::Xvnc;
    Options.sPassword = "secret";
    Options.iWidth = kWidth;
    Options.iHeight = kHeight;
    Options.vExtraArgs = {"-SecurityTypes", c.sSecurityTypes, "-PlainUsers", kPlainUser};
    // Without the service of its own, Xvnc's default one refuses every
    // Plain login (there is no such account), which the refusals still show.
    if (!FPam->sName.empty())
        Options.vExtraArgs.insert(Options.vExtraArgs.end(), {"-PAMService", FPam->sName});
    if (*c.sCertificate)
        Options.vExtraArgs.insert(Options.vExtraArgs.end(),
                                  {"-X509Cert", Certs.Path(std::string(c.sCertificate) + ".pem"), "-X509Key",
                                   Certs.Path("server.key")});
    TRealVncServer Server(Options);
    ASSERT_TRUE(Server.Ready()) << Server.Error();

    std::vector<std::string> vArgs = {std::string(VELK_BINARY_DIR) + "/velkvnc-snapshot"};
    vArgs.insert(vArgs.end(), c.vOptions.begin(), c.vOptions.end());
    if (c.bCA)
        vArgs.insert(vArgs.end(), {"--ca", Certs.Path("ca.pem")});
    if (*c.sAccept) {
        const std::string sFingerprint = Certs.Fingerprint(c.sAccept);
        ASSERT_EQ(sFingerprint.size(), 95u) << sFingerprint;
        vArgs.insert(vArgs.end(), {"--accept-fingerprint", sFingerprint});
    }
    if (*c.sStdin)
        vArgs.push_back("--password-stdin");
    const std::string sPicture = Certs.Path("picture.png");
    ::unlink(sPicture.c_str());
    vArgs.insert(vArgs.end(), {"127.0.0.1::" + std::to_string(Server.Port()), sPicture});
    const TProgramRun Run = RunProgram(vArgs, 60000, c.sStdin);
    ASSERT_FALSE(Run.bTimedOut) << Run.Describe();
    std::string sPassword = c.sStdin;
    if (!sPassword.empty() && sPassword.back() == '\n')
        sPassword.pop_back();
    EXPECT_EQ(PasswordTrace(Run.sError + Run.sOutput, sPassword), "") << Run.Describe();

    if (!c.bSuccess) {
        EXPECT_EQ(Run.iExitCode, 1) << Run.Describe();
        EXPECT_NE(Run.sError.find(c.sReason), std::string::npos) << Run.Describe();
        return;
    }
    ASSERT_EQ(Run.iExitCode, 0) << Run.Describe() << "\nserver log:\n" << Server.Log();
    const QImage Picture = QImage(QString::fromStdString(sPicture)).convertToFormat(QImage::Format_ARGB32);
    const std::string sXwd = Certs.Path("screen.xwd");
    const TProgramRun Xwd = RunProgram(
        {"xwd", "-root", "-silent", "-display", ":" + std::to_string(Server.Display()), "-out", sXwd});
    ASSERT_EQ(Xwd.iExitCode, 0) << Xwd.Describe();
    QString sError;
    const QImage Screen = TXwdImage::Load(QString::fromStdString(sXwd), &sError);
    ASSERT_FALSE(Screen.isNull()) << sError.toStdString();
    const TDifference d = Difference(Picture, Screen);
    const bool bPalette = std::find(c.vOptions.begin(), c.vOptions.end(), "256") != c.vOptions.end();
    if (bPalette)
        EXPECT_LT(d.dMean, 24.0) << "max " << d.iMax;
    else
        EXPECT_EQ(d.iMax, 0) << "mean difference " << d.dMean;
}

INSTANTIATE_TEST_SUITE_P(Cases, SnapshotTls, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TTlsCase>& Info) {
                             std::string s = Info.param.sName;
                             for (char& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

namespace {

class PlainLoginLog : public ::testing::Test {
  protected:
    static inline std::unique_ptr<TPamService> FPam;

    static void SetUpTestSuite() { FPam = std::make_unique<TPamService>(); }
    static void TearDownTestSuite() { FPam.reset(); }
};

} // namespace

// The engine as the viewer drives it (user name and password from the
// credentials prompt): a refused and an accepted TLSPlain login, and no piece
// of either password in its log lines.
TEST_F(PlainLoginLog, NoPasswordInTheLog) {
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    if (FPam->sName.empty())
        GTEST_SKIP() << "no PAM service to check a Plain password: " << FPam->sUnavailable;

    TRealVncServer::TOptions Options;
    Options.Kind = TRealVncServer::TKind::Xvnc;
    Options.iWidth = kWidth;
    Options.iHeight = kHeight;
    Options.vExtraArgs = {"-SecurityTypes", "TLSPlain",    "-PlainUsers",
                          kPlainUser,       "-PAMService", FPam->sName};
    TRealVncServer Server(Options);
    ASSERT_TRUE(Server.Ready()) << Server.Error();

    const struct {
        const char* sPassword;
        bool bAccepted;
    } kLogins[] = {{"Wj5mRt8Yq-wr0ng", false}, {kPlainPassword, true}};
    for (const auto& Login : kLogins) {
        SCOPED_TRACE(Login.sPassword);
        TVNCProto Vnc;
        QStringList vLog;
        Vnc.SetLogFunc([&](const QString& sLine) { vLog << sLine; });
        int iAsked = 0;
        TEncryption Encryption;
        Encryption.Mode = TEncryptionMode::Require;
        Encryption.CheckCertificate = [](const TCertificateInfo&) { return false; };
        Encryption.ConfirmUnverifiedLogin = [] { return true; };
        Encryption.GetCredentials = [&]() -> std::optional<TVNCCredentials> {
            ++iAsked;
            return TVNCCredentials{QString::fromLatin1(kPlainUser), QString::fromLatin1(Login.sPassword)};
        };
        Vnc.SetEncryption(Encryption);
        Vnc.SetHandshakeTimeoutMS(20000);
        EXPECT_EQ(Vnc.Connect(QStringLiteral("127.0.0.1"), Server.Port()), Login.bAccepted)
            << vLog.join(u'\n').toStdString() << "\nserver log:\n"
            << Server.Log();
        EXPECT_EQ(iAsked, 1);
        if (Login.bAccepted)
            EXPECT_TRUE(vLog.contains(QStringLiteral("Authentication succeeded")))
                << vLog.join(u'\n').toStdString();
        else
            EXPECT_FALSE(Vnc.LastError().isEmpty());
        const std::string sLog = vLog.join(u'\n').toStdString() + Vnc.LastError().toStdString() +
                                 Vnc.FailureReason().toStdString();
        EXPECT_EQ(PasswordTrace(sLog, Login.sPassword), "") << sLog;
        Vnc.Disconnect();
    }
}
