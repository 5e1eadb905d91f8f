// The VeNCrypt negotiation (security type 19) of TVNCProto up to the TLS
// handshake, against the scripted server playing raw bytes: what the client
// chooses and writes under each encryption mode, and how each refusal ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/VNCProto.h"
#include "support/ScriptedRfbServer.h"

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");

TRfbBytes Subtypes(std::vector<uint32_t> v) {
    TRfbBytes b;
    AppendU8(b, uint8_t(v.size()));
    for (uint32_t i : v)
        AppendU32BE(b, i);
    return b;
}

struct TVeNCryptCase {
    const char* sName;
    TEncryptionMode Mode;
    const char* sGreeting;
    TRfbBytes vOffer; // the server's bytes after the version exchange
    // Later server answers, each sent once the client has written the bytes
    // before it: version reply (2), subtype list, subtype ack.
    std::vector<TRfbBytes> vAnswers;
    TRfbBytes vClientWrites; // everything the client writes after its version reply
    const char* sFailure;    // FailureReason
};

std::ostream& operator<<(std::ostream& os, const TVeNCryptCase& c) {
    return os << c.sName;
}

// The byte counts after which each answer goes out: the version reply, 19,
// then 0.2, then a subtype.
std::vector<TScriptStep> Script(const TVeNCryptCase& c) {
    std::vector<TScriptStep> v = {TScriptStep::SendBytes(ToBytes(c.sGreeting)), TScriptStep::AwaitBytes(12),
                                  TScriptStep::SendBytes(c.vOffer)};
    const size_t iAfter[] = {13, 15, 15, 19};
    for (size_t i = 0; i < c.vAnswers.size(); ++i) {
        v.push_back(TScriptStep::AwaitBytes(iAfter[i]));
        v.push_back(TScriptStep::SendBytes(c.vAnswers[i]));
    }
    return v;
}

const TRfbBytes kVersion02 = {0, 2};
const TRfbBytes kAccepted = {0};

const TVeNCryptCase kCases[] = {
    {"off never chooses 19",
     TEncryptionMode::Off,
     "RFB 003.008\n",
     {1, 19},
     {},
     {},
     "The server offers no security type this viewer supports"},
    {"require without 19",
     TEncryptionMode::Require,
     "RFB 003.008\n",
     {1, 2},
     {},
     {},
     "The server offers no encrypted connection"},
    {"require, 3.3 server choosing 2",
     TEncryptionMode::Require,
     "RFB 003.003\n",
     {0, 0, 0, 2},
     {},
     {},
     "The server offers no encrypted connection"},
    {"bad version",
     TEncryptionMode::Prefer,
     "RFB 003.008\n",
     {2, 2, 19},
     {{0, 1}},
     {19},
     "The server speaks VeNCrypt 0.1; this viewer needs 0.2"},
    {"version refused",
     TEncryptionMode::Require,
     "RFB 003.008\n",
     {1, 19},
     {{0, 2}, {1}},
     {19, 0, 2},
     "The server refused VeNCrypt 0.2"},
    {"empty subtype list",
     TEncryptionMode::Require,
     "RFB 003.008\n",
     {1, 19},
     {kVersion02, kAccepted, Subtypes({})},
     {19, 0, 2},
     "The server offers no VeNCrypt subtype"},
    {"no acceptable subtype",
     TEncryptionMode::Require,
     "RFB 003.008\n",
     {1, 19},
     {kVersion02, kAccepted, Subtypes({256, 2, 30})},
     {19, 0, 2},
     "The server offers no encryption this viewer supports"},
    {"x509 first, subtype refused",
     TEncryptionMode::Prefer,
     "RFB 003.008\n",
     {2, 19, 2},
     {kVersion02, kAccepted, Subtypes({257, 258, 262, 261}), {0}},
     {19, 0, 2, 0, 0, 1, 5},
     "The server refused the encryption it offered"},
    {"anonymous, none first",
     TEncryptionMode::Require,
     "RFB 003.007\n",
     {1, 19},
     {kVersion02, kAccepted, Subtypes({259, 258, 257}), {0}},
     {19, 0, 2, 0, 0, 1, 1},
     "The server refused the encryption it offered"},
};

class VeNCrypt : public ::testing::TestWithParam<TVeNCryptCase> {};

} // namespace

TEST_P(VeNCrypt, NegotiationAndRefusals) {
    const TVeNCryptCase& c = GetParam();
    TRfbHandshake hs;
    hs.bRawOnly = true;
    hs.vScript = Script(c);
    TScriptedRfbServer srv(hs);
    TVNCProto vnc;
    TEncryption Encryption;
    Encryption.Mode = c.Mode;
    vnc.SetEncryption(Encryption);
    vnc.SetHandshakeTimeoutMS(5000);
    EXPECT_FALSE(vnc.Connect(kLocalHost, srv.Port()));
    EXPECT_EQ(vnc.FailureReason(), QString::fromLatin1(c.sFailure));
    EXPECT_TRUE(srv.WaitForClientClose());
    const TRfbBytes vReceived = srv.Received();
    ASSERT_GE(vReceived.size(), 12u);
    EXPECT_EQ(TRfbBytes(vReceived.begin() + 12, vReceived.end()), c.vClientWrites);
}

INSTANTIATE_TEST_SUITE_P(Cases, VeNCrypt, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TVeNCryptCase>& Info) {
                             std::string s = Info.param.sName;
                             for (char& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

// Prefer against a server without VeNCrypt keeps the unencrypted choice, and
// Off against a server offering 19 first chooses exactly as without
// encryption support.
TEST(VeNCryptFallback, PreferAndOffKeepTheUnencryptedChoice) {
    for (const TEncryptionMode Mode : {TEncryptionMode::Prefer, TEncryptionMode::Off}) {
        TRfbHandshake hs;
        hs.vSecurityTypes =
            Mode == TEncryptionMode::Off ? std::vector<uint8_t>{19, 1} : std::vector<uint8_t>{2, 1};
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        TEncryption Encryption;
        Encryption.Mode = Mode;
        vnc.SetEncryption(Encryption);
        ASSERT_TRUE(vnc.Connect(kLocalHost, srv.Port())) << vnc.FailureReason().toStdString();
        ASSERT_TRUE(srv.WaitForHandshake());
        const TRfbBytes vReceived = srv.Received();
        ASSERT_GE(vReceived.size(), 13u);
        EXPECT_EQ(vReceived[12], 1);
        vnc.Disconnect();
    }
}
