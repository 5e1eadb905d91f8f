// Security negotiation and authentication of TVNCProto against the scripted server.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "crypto/VncChallenge.h"
#include "protocol/RfbWire.h"
#include "protocol/VNCProto.h"
#include "support/ScriptedRfbServer.h"

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");

// Leaves a reason from a refused connection in vnc.LastError, so that each
// case also shows that a new attempt does not report an old reason.
void LeaveStaleReason(TVNCProto& vnc) {
    TRfbHandshake hs;
    hs.vSecurityTypes = {};
    hs.sReason = "stale reason";
    TScriptedRfbServer srv(hs);
    ASSERT_FALSE(vnc.Connect(kLocalHost, srv.Port()));
    ASSERT_EQ(vnc.LastError(), QString("stale reason"));
}

} // namespace

// One row: what the server offers and answers, and what the client must do.
struct TSecurityCase {
    const char* sName;
    const char* sGreeting;
    std::vector<uint8_t> vOffer;     // 3.7/3.8 list
    std::optional<uint32_t> iType33; // 3.3 type (default: first of vOffer)
    std::string sServerPassword;
    const char* sClientPassword;
    std::optional<uint32_t> iResult; // forced SecurityResult
    std::string sReason;
    bool bOk;
    int iChoice;    // byte the client writes after its version reply, -1: none
    bool bResponse; // 16 response bytes follow
    const char* sLastError;
};

std::ostream& operator<<(std::ostream& os, const TSecurityCase& c) {
    return os << c.sName;
}

class SecurityHandshake : public ::testing::TestWithParam<TSecurityCase> {};

TEST_P(SecurityHandshake, WireAndResult) {
    const TSecurityCase& c = GetParam();
    TVNCProto vnc;
    LeaveStaleReason(vnc);

    TRfbHandshake hs;
    hs.sVersionLine = c.sGreeting;
    hs.vSecurityTypes = c.vOffer;
    hs.iSecurityType33 = c.iType33;
    hs.sPassword = c.sServerPassword;
    hs.iSecurityResult = c.iResult;
    hs.sReason = c.sReason;
    TScriptedRfbServer srv(hs);
    vnc.SetPassword(QString::fromLatin1(c.sClientPassword));

    EXPECT_EQ(vnc.Connect(kLocalHost, srv.Port()), c.bOk) << srv.HandshakeError();
    EXPECT_EQ(vnc.LastError(), QString::fromLatin1(c.sLastError));
    EXPECT_EQ(vnc.Initialized(), c.bOk);
    if (c.bOk) {
        ASSERT_TRUE(srv.WaitForHandshake());
        EXPECT_EQ(srv.HandshakeError(), ""); // the response matched the password
    } else {
        EXPECT_TRUE(srv.WaitForClientClose()); // Connect closed the connection
    }

    // What the client wrote after its version reply: the chosen type, the
    // response, ClientInit, and nothing else.
    const TRfbBytes v = srv.Received();
    ASSERT_GE(v.size(), 12u);
    const TRfbBytes vAfter(v.begin() + 12, v.end());
    const size_t iExpected = (c.iChoice >= 0 ? 1 : 0) + (c.bResponse ? 16 : 0) + (c.bOk ? 1 : 0);
    ASSERT_EQ(vAfter.size(), iExpected);
    if (c.iChoice >= 0) {
        EXPECT_EQ(vAfter.front(), c.iChoice);
    }
    if (c.bOk) {
        EXPECT_EQ(vAfter.back(), 1); // ClientInit: shared
    }
    // The handshake is not counted beyond the version strings.
    EXPECT_EQ(vnc.BytesSent(), 12);
}

const std::vector<uint8_t> kNone = {1}, kVnc = {2}, kMd5 = {21}, kEmpty = {};

INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityHandshake,
    ::testing::Values(
        // Accepted: None, VNC and MD5 in every version.
        TSecurityCase{"v33_None", "RFB 003.003\n", kNone, {}, "", "", {}, "", true, -1, false, ""},
        TSecurityCase{"v37_None", "RFB 003.007\n", kNone, {}, "", "", {}, "", true, 1, false, ""},
        TSecurityCase{"v38_None", "RFB 003.008\n", kNone, {}, "", "", {}, "", true, 1, false, ""},
        TSecurityCase{"v33_Vnc", "RFB 003.003\n", kVnc, {}, "secret", "secret", {}, "", true, -1, true, ""},
        TSecurityCase{"v37_Vnc", "RFB 003.007\n", kVnc, {}, "secret", "secret", {}, "", true, 2, true, ""},
        TSecurityCase{"v38_Vnc", "RFB 003.008\n", kVnc, {}, "secret", "secret", {}, "", true, 2, true, ""},
        TSecurityCase{"v33_Md5", "RFB 003.003\n", kMd5, {}, "secret", "secret", {}, "", true, -1, true, ""},
        TSecurityCase{"v37_Md5", "RFB 003.007\n", kMd5, {}, "secret", "secret", {}, "", true, 21, true, ""},
        TSecurityCase{"v38_Md5", "RFB 003.008\n", kMd5, {}, "secret", "secret", {}, "", true, 21, true, ""},
        // The client's preference decides, not the server's order.
        TSecurityCase{
            "v38_VncNone_PicksNone", "RFB 003.008\n", {2, 1}, {}, "", "", {}, "", true, 1, false, ""},
        TSecurityCase{
            "v37_VncMd5_PicksMd5", "RFB 003.007\n", {2, 21}, {}, "pw", "pw", {}, "", true, 21, true, ""},
        TSecurityCase{
            "v37_OtherVnc_PicksVnc", "RFB 003.007\n", {16, 2}, {}, "pw", "pw", {}, "", true, 2, true, ""},
        // Refused by the server: only 3.7/3.8 carry a reason the client reads.
        TSecurityCase{
            "v33_Refused", "RFB 003.003\n", kEmpty, 0u, "", "", {}, "go away", false, -1, false, ""},
        TSecurityCase{
            "v37_Refused", "RFB 003.007\n", kEmpty, {}, "", "", {}, "go away", false, -1, false, "go away"},
        TSecurityCase{
            "v38_Refused", "RFB 003.008\n", kEmpty, {}, "", "", {}, "too many", false, -1, false, "too many"},
        TSecurityCase{
            "v38_RefusedNoReason", "RFB 003.008\n", kEmpty, {}, "", "", {}, "", false, -1, false, ""},
        // Nothing we speak: no reply at all.
        TSecurityCase{"v33_Unsupported", "RFB 003.003\n", kEmpty, 16u, "", "", {}, "", false, -1, false, ""},
        TSecurityCase{"v37_Unsupported", "RFB 003.007\n", {16, 18}, {}, "", "", {}, "", false, -1, false, ""},
        TSecurityCase{"v38_Unsupported",
                      "RFB 003.008\n",
                      {16, 18, 19, 33, 36},
                      {},
                      "",
                      "",
                      {},
                      "",
                      false,
                      -1,
                      false,
                      ""},
        // Wrong passwords: a reason only from 3.8.
        TSecurityCase{
            "v33_VncWrong", "RFB 003.003\n", kVnc, {}, "secret", "wrong", {}, "bad", false, -1, true, ""},
        TSecurityCase{
            "v37_Md5Wrong", "RFB 003.007\n", kMd5, {}, "secret", "wrong", {}, "bad", false, 21, true, ""},
        TSecurityCase{"v38_VncWrong",
                      "RFB 003.008\n",
                      kVnc,
                      {},
                      "secret",
                      "wrong",
                      {},
                      "bad password",
                      false,
                      2,
                      true,
                      "bad password"},
        TSecurityCase{"v38_Md5Wrong",
                      "RFB 003.008\n",
                      kMd5,
                      {},
                      "secret",
                      "wrong",
                      {},
                      "Authentication failed",
                      false,
                      21,
                      true,
                      "Authentication failed"},
        TSecurityCase{
            "v38_VncWrongNoReason", "RFB 003.008\n", kVnc, {}, "secret", "wrong", {}, "", false, 2, true, ""},
        // None refused by a 3.8 server: its reason is not read.
        TSecurityCase{"v38_NoneRefused", "RFB 003.008\n", kNone, {}, "", "", 1u, "no", false, 1, false, ""}),
    [](const ::testing::TestParamInfo<TSecurityCase>& info) { return std::string(info.param.sName); });

// --- the password ---

// Each row: the client's password and the bytes the server checks against.
TEST(Security, PasswordBytes) {
    struct TCase {
        QString sClient;
        std::string sServer;
    };
    const TCase vCases[] = {
        {QString(), ""},                                   // key of eight zero bytes
        {QStringLiteral("12345678"), "12345678"},          // exactly the key length
        {QString::fromUtf8("\u00E9t\u00E9"), "\xE9t\xE9"}, // Latin-1: one byte each
        {QString::fromUtf8("\u0141\u20AC"), "\x41\xAC"},   // above U+00FF: the low byte
    };
    for (uint8_t iType : {uint8_t(2), uint8_t(21)}) {
        for (const TCase& c : vCases) {
            SCOPED_TRACE(testing::Message() << int(iType) << " " << c.sClient.toStdString());
            TRfbHandshake hs;
            hs.vSecurityTypes = {iType};
            hs.sPassword = c.sServer;
            TScriptedRfbServer srv(hs);
            TVNCProto vnc;
            vnc.SetPassword(c.sClient);
            EXPECT_TRUE(vnc.Connect(kLocalHost, srv.Port())) << srv.HandshakeError();
        }
    }
}

// VNC authentication uses only the first 8 characters; MD5 the whole text.
TEST(Security, LongPassword) {
    TRfbHandshake hs;
    hs.vSecurityTypes = {2};
    hs.sPassword = "12345678";
    {
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        vnc.SetPassword("12345678 and more");
        EXPECT_TRUE(vnc.Connect(kLocalHost, srv.Port())) << srv.HandshakeError();
    }
    hs.vSecurityTypes = {21};
    {
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        vnc.SetPassword("12345678 and more");
        EXPECT_FALSE(vnc.Connect(kLocalHost, srv.Port()));
        EXPECT_EQ(srv.HandshakeError(), "wrong MD5 response");
    }
}

TEST(Security, CallbackOnlyWhenPasswordIsEmpty) {
    for (bool bPreset : {false, true}) {
        SCOPED_TRACE(bPreset);
        TRfbHandshake hs;
        hs.vSecurityTypes = {2};
        hs.sPassword = "pw";
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        int iCalls = 0;
        vnc.SetAuthPasswordFunc([&] {
            ++iCalls;
            return QStringLiteral("pw");
        });
        if (bPreset)
            vnc.SetPassword("pw");
        EXPECT_TRUE(vnc.Connect(kLocalHost, srv.Port()));
        EXPECT_EQ(iCalls, bPreset ? 0 : 1);
        EXPECT_EQ(vnc.Password(), QString("pw"));
    }
}

TEST(Security, NoCallbackForNone) {
    TScriptedRfbServer srv;
    TVNCProto vnc;
    int iCalls = 0;
    vnc.SetAuthPasswordFunc([&] {
        ++iCalls;
        return QString();
    });
    EXPECT_TRUE(vnc.Connect(kLocalHost, srv.Port()));
    EXPECT_EQ(iCalls, 0);
}

// An empty answer is stored and used: the server then judges it.
TEST(Security, EmptyCallbackAnswerIsUsed) {
    TRfbHandshake hs;
    hs.vSecurityTypes = {2};
    hs.sPassword = "";
    TScriptedRfbServer srv(hs);
    TVNCProto vnc;
    int iCalls = 0;
    vnc.SetAuthPasswordFunc([&] {
        ++iCalls;
        return QString();
    });
    EXPECT_TRUE(vnc.Connect(kLocalHost, srv.Port()));
    EXPECT_EQ(iCalls, 1);
}

// A cancelled prompt closes the connection: no challenge is read, nothing
// more is written, Connect fails without a reason.
TEST(Security, CallbackThatDisconnectsAbandonsTheAttempt) {
    for (uint8_t iType : {uint8_t(2), uint8_t(21)}) {
        SCOPED_TRACE(int(iType));
        TRfbHandshake hs;
        hs.vSecurityTypes = {iType};
        hs.sPassword = "pw";
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        vnc.SetAuthPasswordFunc([&] {
            vnc.Disconnect();
            return QString();
        });
        EXPECT_FALSE(vnc.Connect(kLocalHost, srv.Port()));
        EXPECT_TRUE(vnc.LastError().isEmpty());
        EXPECT_FALSE(vnc.TCPClient().HasIOHandler());
        EXPECT_TRUE(srv.WaitForClientClose());
        TRfbBytes vExpected = ToBytes("RFB 003.008\n");
        vExpected.push_back(iType);
        EXPECT_EQ(srv.Received(), vExpected);
    }
}

// Hostile lengths in the security step fail at once instead of allocating
// or waiting for gigabytes.
TEST(Security, HostileLengths) {
    const auto Script = [](TRfbBytes vAfterChoice, uint8_t iType) {
        TRfbBytes vList = {1, iType};
        return std::vector<TScriptStep>{
            TScriptStep::SendBytes(ToBytes("RFB 003.008\n")), TScriptStep::AwaitBytes(12),
            TScriptStep::SendBytes(iType ? vList : TRfbBytes{0}), TScriptStep::AwaitBytes(iType ? 13 : 12),
            TScriptStep::SendBytes(std::move(vAfterChoice))};
    };
    TRfbBytes vHugeLength;
    AppendU32BE(vHugeLength, 0x7FFFFFF0u);
    vHugeLength.resize(64, 'x');
    // An empty list with a huge reason; an MD5 challenge of 2 GiB; a wrong
    // VNC response answered with a huge 3.8 reason.
    TRfbBytes vVncFail(16, 0);
    AppendU32BE(vVncFail, 1);
    AppendBytes(vVncFail, vHugeLength);
    struct TCase {
        const char* sName;
        std::vector<TScriptStep> vScript;
        size_t iClientBytes; // version reply, choice and response
    };
    const TCase vCases[] = {
        {"reason", Script(vHugeLength, 0), 12},
        {"md5 challenge", Script(vHugeLength, 21), 13},
        {"failure reason", Script(vVncFail, 2), 29},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.sName);
        TRfbHandshake hs;
        hs.bRawOnly = true;
        hs.vScript = c.vScript;
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        vnc.SetPassword("pw");
        vnc.SetHandshakeTimeoutMS(60000); // must not be what ends the attempt
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(vnc.Connect(kLocalHost, srv.Port()));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
        EXPECT_TRUE(vnc.LastError().isEmpty());
        EXPECT_TRUE(srv.WaitForClientClose());
        EXPECT_EQ(srv.Received().size(), c.iClientBytes);
    }
}

TEST(Security, Helpers) {
    const std::pair<uint8_t, uint8_t> vBits[] = {{0x00, 0x00}, {0x01, 0x80}, {0x61, 0x86}, {0xF0, 0x0F},
                                                 {0xFF, 0xFF}, {0x80, 0x01}, {0x12, 0x48}};
    for (auto [b, r] : vBits) {
        EXPECT_EQ(ReverseBits(b), r) << int(b);
        EXPECT_EQ(ReverseBits(r), b) << int(r);
    }
    EXPECT_TRUE(ListContains({16, 2, 21}, 21));
    EXPECT_FALSE(ListContains({16, 2, 21}, 1));
    EXPECT_FALSE(ListContains({}, 0));

    // FIPS 46 known answer: key 0x133457799BBCDFF1, block 0x0123456789ABCDEF.
    const uint8_t Key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    const uint8_t In[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const uint8_t Expected[8] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
    uint8_t Out[8] = {};
    EncryptChallengeHalf(In, Key, Out);
    EXPECT_TRUE(std::equal(Out, Out + 8, Expected));
}

// MD5(challenge || password) over a short challenge is little more than an
// unsalted hash of the password: 0 to 15 bytes are refused before anything
// is sent, 16 and more are answered as always.
TEST(Security, ShortMd5ChallengeIsRefused) {
    for (size_t iLength : {size_t(0), size_t(1), size_t(8), size_t(15), size_t(16), size_t(17)}) {
        SCOPED_TRACE(iLength);
        TRfbHandshake hs;
        hs.vSecurityTypes = {21};
        hs.sPassword = "secret";
        hs.vMd5Challenge = TRfbBytes(iLength, 0x5A);
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        vnc.SetPassword("secret");
        vnc.SetHandshakeTimeoutMS(5000);
        const bool bLongEnough = iLength >= 16;
        EXPECT_EQ(vnc.Connect(kLocalHost, srv.Port()), bLongEnough) << vnc.FailureReason().toStdString();
        if (bLongEnough) {
            EXPECT_TRUE(srv.WaitForHandshake());
            vnc.Disconnect();
            continue;
        }
        EXPECT_EQ(vnc.FailureReason(),
                  QStringLiteral("The server's MD5 challenge is %1 bytes long; at least 16 are needed to "
                                 "keep the password safe, so it was not sent")
                      .arg(iLength));
        EXPECT_TRUE(srv.WaitForClientClose());
        // The version reply and the choice of 21; no digest.
        EXPECT_EQ(srv.Received().size(), 13u);
    }
}

// Which type the client picks from the server's list, by encryption mode
// and whether a user name is set: the standard types first as before, the
// logins of other servers after them (Apple's before VNC Authentication
// when a user name is known), and the RSA-AES types that encrypt the
// session as encryption when VeNCrypt is not offered. The scripted server
// speaks only the standard types; the choice is the byte after the
// version reply.
TEST(Security, ChoiceAmongTheLoginsOfOtherServers) {
    struct TCase {
        const char* sName;
        std::vector<uint8_t> vOffer;
        TEncryptionMode Mode;
        bool bUserName;
        int iChoice; // -1: nothing chosen
    };
    const TCase kCases[] = {
        {"macOS list, no user name", {30, 33, 36}, TEncryptionMode::Off, false, 30},
        {"VNC before Apple without a user name", {30, 2}, TEncryptionMode::Off, false, 2},
        {"Apple before VNC with a user name", {2, 30}, TEncryptionMode::Off, true, 30},
        {"None still first", {30, 1}, TEncryptionMode::Off, true, 1},
        {"MD5 still before Apple", {30, 21}, TEncryptionMode::Off, true, 21},
        {"VNC before RSA-AES when off", {5, 6, 2}, TEncryptionMode::Off, false, 2},
        {"RSA-AES for the login only first when off", {5, 129, 6, 130}, TEncryptionMode::Off, false, 130},
        {"RSA-AES before MS-Logon", {113, 5}, TEncryptionMode::Off, false, 5},
        {"MS-Logon alone", {113}, TEncryptionMode::Off, false, 113},
        {"prefer: session-encrypting RSA-AES before VNC", {2, 6, 5}, TEncryptionMode::Prefer, false, 5},
        {"prefer: the 256-bit one first", {5, 129}, TEncryptionMode::Prefer, false, 129},
        {"prefer: VeNCrypt first", {129, 19}, TEncryptionMode::Prefer, false, 19},
        {"prefer: login-only RSA-AES is no encryption", {2, 6}, TEncryptionMode::Prefer, false, 2},
        {"require: RSA-AES counts", {2, 129}, TEncryptionMode::Require, false, 129},
        {"require: login-only RSA-AES does not", {2, 6, 130}, TEncryptionMode::Require, false, -1},
        {"verified: RSA-AES counts", {5}, TEncryptionMode::Verified, false, 5},
        {"types still unknown", {16, 18, 33, 36}, TEncryptionMode::Off, true, -1},
    };
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.sName);
        TRfbHandshake hs;
        hs.vSecurityTypes = c.vOffer;
        hs.sPassword = "pw";
        hs.iStepTimeoutMS = 2000;
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        vnc.SetHandshakeTimeoutMS(2000);
        vnc.SetPassword(QStringLiteral("pw"));
        TEncryption Encryption;
        Encryption.Mode = c.Mode;
        if (c.bUserName)
            Encryption.sUserName = QStringLiteral("user");
        // No key is trusted and no login given: the attempt ends at the
        // first question, after the choice.
        Encryption.CheckCertificate = [](const TCertificateInfo&) { return false; };
        Encryption.GetCredentials = [] { return std::optional<TVNCCredentials>(); };
        vnc.SetEncryption(Encryption);
        (void)vnc.Connect(kLocalHost, srv.Port());
        ASSERT_TRUE(srv.WaitForReceived(12));
        const TRfbBytes vSent = srv.Received();
        if (c.iChoice < 0) {
            EXPECT_EQ(vSent.size(), 12u);
        } else {
            ASSERT_GE(vSent.size(), 13u) << "no choice was written";
            EXPECT_EQ(int(vSent[12]), c.iChoice);
        }
    }
}
