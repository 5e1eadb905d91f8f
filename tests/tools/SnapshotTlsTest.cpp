// velkvnc-snapshot over VeNCrypt against TigerVNC's Xvnc set to each TLS
// security type: the picture equals the X server's own screenshot, wrong
// passwords give the server's reason, and certificates that do not verify
// (unknown authority, wrong host, expired, a different fingerprint than the
// one accepted) are refused. Certificates are made here with certtool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <QImage>
#include <QTemporaryDir>

#include "ImageDifference.h"
#include "ProgramRun.h"
#include "XwdImage.h"
#include "support/RealVncServers.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 150;

bool InPath(const std::string& sProgram) {
    const char* sPath = std::getenv("PATH");
    std::stringstream Dirs(sPath ? sPath : "");
    for (std::string sDir; std::getline(Dirs, sDir, ':');)
        if (!sDir.empty() && access((sDir + "/" + sProgram).c_str(), X_OK) == 0)
            return true;
    return false;
}

TProgramRun RunProgram(std::vector<std::string> vArgs, const std::string& sInput = {},
                       int iTimeoutMS = 60000) {
    TProgramRun r;
    r.vArgs = std::move(vArgs);
    r.sInput = sInput;
    r.iTimeoutMS = iTimeoutMS;
    r.Run();
    return r;
}

// Keys and certificates for the server, made once for all cases.
class TCertificates {
  public:
    QTemporaryDir Dir;
    std::string sError;

    std::string Path(const std::string& sName) const {
        return Dir.filePath(QString::fromStdString(sName)).toStdString();
    }

    bool Make() {
        const std::string sServerName =
            "cn = \"localhost\"\ndns_name = \"localhost\"\nip_address = \"127.0.0.1\"\n"
            "tls_www_server\nsigning_key\nencryption_key\n";
        return Key("ca") && Key("server") &&
               Write("ca.tmpl", "cn = \"Velk Test CA\"\nca\ncert_signing_key\nexpiration_days = 30\n") &&
               Certtool({"--generate-self-signed", "--load-privkey", Path("ca.key"), "--template",
                         Path("ca.tmpl"), "--outfile", Path("ca.pem")}) &&
               Signed("good", sServerName + "expiration_days = 30\n") &&
               Signed("wronghost",
                      "cn = \"elsewhere.example\"\ndns_name = \"elsewhere.example\"\ntls_www_server\n"
                      "signing_key\nencryption_key\nexpiration_days = 30\n") &&
               Signed("expired", sServerName + "activation_date = \"2020-01-01 00:00:00 UTC\"\n"
                                               "expiration_date = \"2020-02-01 00:00:00 UTC\"\n") &&
               Write("self.tmpl", sServerName + "expiration_days = 30\n") &&
               Certtool({"--generate-self-signed", "--load-privkey", Path("server.key"), "--template",
                         Path("self.tmpl"), "--outfile", Path("self.pem")});
    }

    // The SHA-256 fingerprint of a certificate file, as "aa:bb:...".
    std::string Fingerprint(const std::string& sName) {
        const TProgramRun r =
            RunProgram({"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", Path(sName + ".pem")});
        const size_t iAt = r.sOutput.find('=');
        if (r.iExitCode != 0 || iAt == std::string::npos)
            return {};
        std::string s = r.sOutput.substr(iAt + 1);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

  private:
    bool Write(const std::string& sName, const std::string& sText) {
        std::ofstream(Path(sName)) << sText;
        return true;
    }
    bool Certtool(std::vector<std::string> vArgs) {
        vArgs.insert(vArgs.begin(), "certtool");
        const TProgramRun r = RunProgram(vArgs);
        if (r.iExitCode != 0)
            sError += r.Describe();
        return r.iExitCode == 0;
    }
    bool Key(const std::string& sName) {
        return Certtool({"--generate-privkey", "--key-type", "ecdsa", "--outfile", Path(sName + ".key")});
    }
    bool Signed(const std::string& sName, const std::string& sTemplate) {
        return Write(sName + ".tmpl", sTemplate) &&
               Certtool({"--generate-certificate", "--load-privkey", Path("server.key"),
                         "--load-ca-certificate", Path("ca.pem"), "--load-ca-privkey", Path("ca.key"),
                         "--template", Path(sName + ".tmpl"), "--outfile", Path(sName + ".pem")});
    }
};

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
};

const TTlsCase kCases[] = {
    {"TLSNone", "TLSNone", "", {"--encryption", "prefer"}, false, "", "", true, ""},
    {"TLSVnc true colour", "TLSVnc", "", {"--encryption", "require"}, false, "", "secret\n", true, ""},
    {"TLSVnc 256 colours",
     "TLSVnc",
     "",
     {"--encryption", "require", "--colour-mode", "256"},
     false,
     "",
     "secret\n",
     true,
     ""},
    {"TLSVnc wrong password",
     "TLSVnc",
     "",
     {"--encryption", "require"},
     false,
     "",
     "wrong\n",
     false,
     "authentication with"},
    {"X509None", "X509None", "good", {"--encryption", "prefer"}, true, "", "", true, ""},
    {"X509Vnc true colour", "X509Vnc", "good", {"--encryption", "require"}, true, "", "secret\n", true, ""},
    {"X509Vnc 256 colours",
     "X509Vnc",
     "good",
     {"--encryption", "require", "--colour-mode", "256"},
     true,
     "",
     "secret\n",
     true,
     ""},
    {"X509Plain wrong password",
     "X509Plain",
     "good",
     {"--encryption", "require", "--user", "velk-nobody"},
     true,
     "",
     "wrong\n",
     false,
     "authentication with"},
    {"unknown authority",
     "X509None",
     "good",
     {"--encryption", "require"},
     false,
     "",
     "",
     false,
     "signed by an unknown authority"},
    {"wrong host",
     "X509None",
     "wronghost",
     {"--encryption", "require"},
     true,
     "",
     "",
     false,
     "issued for another host name"},
    {"expired", "X509None", "expired", {"--encryption", "require"}, true, "", "", false, "expired"},
    {"self-signed, fingerprint accepted",
     "X509Vnc",
     "self",
     {"--encryption", "require"},
     false,
     "self",
     "secret\n",
     true,
     ""},
    {"self-signed, another fingerprint",
     "X509None",
     "self",
     {"--encryption", "require"},
     false,
     "good",
     "",
     false,
     "is not trusted"},
    {"require against VncAuth only",
     "VncAuth",
     "",
     {"--encryption", "require"},
     false,
     "",
     "secret\n",
     false,
     "offers no encrypted connection"},
    {"off against TLS only",
     "TLSVnc",
     "",
     {},
     false,
     "",
     "secret\n",
     false,
     "no security type this viewer supports"},
};

std::ostream& operator<<(std::ostream& os, const TTlsCase& c) {
    return os << c.sName;
}

class SnapshotTls : public ::testing::TestWithParam<TTlsCase> {
  protected:
    static inline std::unique_ptr<TCertificates> FCertificates;

    static void SetUpTestSuite() {
        if (!InPath("certtool") || !InPath("openssl"))
            return;
        FCertificates = std::make_unique<TCertificates>();
        if (!FCertificates->Make())
            ADD_FAILURE() << FCertificates->sError;
    }
    static void TearDownTestSuite() { FCertificates.reset(); }
};

} // namespace

TEST_P(SnapshotTls, ConnectsOrRefuses) {
    const TTlsCase& c = GetParam();
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    if (!FCertificates || !InPath("xwd"))
        GTEST_SKIP() << "not installed: certtool, openssl or xwd";
    TCertificates& Certs = *FCertificates;

    TRealVncServer::TOptions Options;
    Options.Kind = TRealVncServer::TKind::Xvnc;
    Options.sPassword = "secret";
    Options.iWidth = kWidth;
    Options.iHeight = kHeight;
    Options.vExtraArgs = {"-SecurityTypes", c.sSecurityTypes, "-PlainUsers", "velk-nobody"};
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
    const TProgramRun Run = RunProgram(vArgs, c.sStdin);
    ASSERT_FALSE(Run.bTimedOut) << Run.Describe();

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
