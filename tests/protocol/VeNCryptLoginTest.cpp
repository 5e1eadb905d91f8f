// Logins over VeNCrypt against a server of the test's own that speaks TLS
// and records every byte it receives, before TLS and inside it: a user name
// and password never go over anonymous TLS without the user's consent, in
// any mode; "verified" refuses a server that offers only anonymous TLS
// before choosing a subtype; an X.509 certificate is checked against the
// server's name as given for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "protocol/VNCProto.h"
#include "support/ScriptedRfbServer.h"
#include "support/TestCertificates.h"
#include "support/TlsTestServer.h"

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");
constexpr char kUser[] = "alice";
constexpr char kPassword[] = "Pw-7rq2Xk";

struct TLoginCase {
    const char* sName;
    TEncryptionMode Mode;
    std::vector<uint32_t> vSubtypes;
    std::optional<bool> Consent; // unset: nobody to ask
    bool bConnects;
    bool bConsentAsked;
    TRfbBytes vPlain; // what the client writes in the clear after its version reply
    bool bCredentialsSent;
};

const TLoginCase kCases[] = {
    {"require, Plain over anonymous TLS, nobody to ask",
     TEncryptionMode::Require,
     {259},
     std::nullopt,
     false,
     false,
     {19, 0, 2},
     false},
    {"prefer, Plain over anonymous TLS, the user says no",
     TEncryptionMode::Prefer,
     {259},
     false,
     false,
     true,
     {19, 0, 2},
     false},
    {"require, Plain over anonymous TLS, the user agrees",
     TEncryptionMode::Require,
     {259},
     true,
     true,
     true,
     {19, 0, 2, 0, 0, 1, 3},
     true},
    {"require, anonymous TLS without a login asks nothing",
     TEncryptionMode::Require,
     {257, 259},
     false,
     true,
     false,
     {19, 0, 2, 0, 0, 1, 1},
     false},
    {"verified, anonymous subtypes only",
     TEncryptionMode::Verified,
     {257, 258, 259},
     true,
     false,
     false,
     {19, 0, 2},
     false},
};

class VeNCryptLogin : public ::testing::TestWithParam<TLoginCase> {};

TEncryption EncryptionWithLogin(TEncryptionMode Mode) {
    TEncryption Encryption;
    Encryption.Mode = Mode;
    Encryption.sUserName = QString::fromLatin1(kUser);
    return Encryption;
}

TRfbBytes PlainLogin() {
    TRfbBytes v;
    AppendU32BE(v, uint32_t(std::strlen(kUser)));
    AppendU32BE(v, uint32_t(std::strlen(kPassword)));
    AppendBytes(v, ToBytes(kUser));
    AppendBytes(v, ToBytes(kPassword));
    return v;
}

} // namespace

TEST_P(VeNCryptLogin, CredentialsOnlyWithConsent) {
    const TLoginCase& c = GetParam();
    TVeNCryptServerLog Log;
    std::optional<TVNCProto> vnc(std::in_place);
    {
        TLoopbackServer Server(
            [&](int iSocket) { ServeVeNCrypt(iSocket, c.vSubtypes, std::string(), std::string(), Log); });
        TEncryption Encryption = EncryptionWithLogin(c.Mode);
        std::atomic<int> iAsked{0};
        if (c.Consent)
            Encryption.ConfirmUnverifiedLogin = [&iAsked, &c] {
                ++iAsked;
                return *c.Consent;
            };
        vnc->SetEncryption(Encryption);
        vnc->SetPassword(QString::fromLatin1(kPassword));
        vnc->SetHandshakeTimeoutMS(5000);
        EXPECT_EQ(vnc->Connect(kLocalHost, Server.Port()), c.bConnects) << vnc->FailureReason().toStdString();
        EXPECT_EQ(iAsked.load(), c.bConsentAsked ? 1 : 0);
        if (c.bConnects) {
            EXPECT_FALSE(vnc->ServerVerified());
            EXPECT_TRUE(vnc->EncryptionStatus().contains(QStringLiteral("server identity NOT verified")))
                << vnc->EncryptionStatus().toStdString();
        }
        // The server sees the connection close and ends.
        vnc.reset();
    }
    EXPECT_EQ(Log.vPlain, c.vPlain);
    EXPECT_EQ(Log.vInsideTls, c.bCredentialsSent ? PlainLogin() : TRfbBytes());
}

INSTANTIATE_TEST_SUITE_P(Cases, VeNCryptLogin, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TLoginCase>& Info) {
                             std::string s = Info.param.sName;
                             for (char& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

// The refusals say why, in words a user can act on.
TEST(VeNCryptLoginRefusal, ReasonsNameTheRisk) {
    for (const TEncryptionMode Mode : {TEncryptionMode::Require, TEncryptionMode::Verified}) {
        TVeNCryptServerLog Log;
        TLoopbackServer Server([&](int iSocket) { ServeVeNCrypt(iSocket, {259}, {}, {}, Log); });
        TVNCProto vnc;
        vnc.SetEncryption(EncryptionWithLogin(Mode));
        vnc.SetPassword(QString::fromLatin1(kPassword));
        vnc.SetHandshakeTimeoutMS(5000);
        EXPECT_FALSE(vnc.Connect(kLocalHost, Server.Port()));
        EXPECT_EQ(vnc.FailureReason(),
                  Mode == TEncryptionMode::Verified
                      ? QStringLiteral("The server offers only encryption that does not verify its identity "
                                       "(anonymous TLS)")
                      : QStringLiteral("The server asks for a user name and password over encryption that "
                                       "does not verify its identity (anonymous TLS); they were not sent"));
        vnc.Disconnect();
    }
}

// Under "verified", an X.509 Plain login goes to a server whose certificate
// verifies for the name given for it: here "localhost" while the connection
// goes to 127.0.0.1, as through a tunnel. The same certificate checked
// against the address connected to fails.
TEST(VeNCryptLoginX509, CertificateIsCheckedForTheServersName) {
    TTestCertificates Certs;
    if (!Certs.Available())
        GTEST_SKIP() << "not installed: certtool (Debian gnutls-bin)";
    ASSERT_TRUE(Certs.Make()) << Certs.sError;
    for (const bool bNamed : {true, false}) {
        SCOPED_TRACE(bNamed ? "named localhost" : "checked against 127.0.0.1");
        TVeNCryptServerLog Log;
        std::optional<TVNCProto> vnc(std::in_place);
        {
            TLoopbackServer Server([&](int iSocket) {
                ServeVeNCrypt(iSocket, {259, 262}, Certs.Path("localhost-only.pem"), Certs.Path("server.key"),
                              Log);
            });
            TEncryption Encryption = EncryptionWithLogin(TEncryptionMode::Verified);
            Encryption.sCAFile = Certs.Path("ca.pem");
            std::optional<TCertificateInfo> Asked;
            Encryption.CheckCertificate = [&Asked](const TCertificateInfo& Info) {
                Asked = Info;
                return false;
            };
            if (bNamed) {
                Encryption.sServerHost = "localhost";
                Encryption.iServerPort = 5999;
            }
            vnc->SetEncryption(Encryption);
            vnc->SetPassword(QString::fromLatin1(kPassword));
            vnc->SetHandshakeTimeoutMS(5000);
            const bool bConnected = vnc->Connect(kLocalHost, Server.Port());
            EXPECT_EQ(bConnected, bNamed) << vnc->FailureReason().toStdString();
            if (bNamed) {
                EXPECT_FALSE(Asked);
                EXPECT_TRUE(vnc->ServerVerified());
                EXPECT_TRUE(vnc->EncryptionStatus().contains(QStringLiteral("server identity verified")));
            } else {
                ASSERT_TRUE(Asked);
                EXPECT_EQ(Asked->sHost, "127.0.0.1");
                EXPECT_EQ(Asked->iPort, Server.Port());
            }
            vnc.reset();
        }
        EXPECT_EQ(Log.vInsideTls, bNamed ? PlainLogin() : TRfbBytes());
    }
}
