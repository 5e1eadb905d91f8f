// The RSA-AES logins (security types 5, 6, 129 and 130) against the test
// server of tests/support, which speaks them with nettle's EAX on its side:
// the version step and the type choice are done by hand, the rest by
// TRsaAesHandshake, then the SecurityResult and the first messages of the
// session are read through the same connection, framed or in the clear as
// the type says.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "protocol/SecurityRsaAes.h"
#include "support/RsaAesTestServer.h"

namespace {

using THostile = TRsaAesServerOptions::THostile;

// What one attempt came to on the client's side.
struct TAttempt {
    bool bResult = false;
    QString sCause;
    std::string sError; // what Run raised
    std::optional<TCertificateInfo> Shown;
    std::optional<bool> bUserNeeded; // what the login was asked with
};

// Connects Client to Server, answers the greeting as 3.8, chooses iType
// and runs the handshake: bAccept answers the key (unset: no one to ask),
// Login answers the question for credentials.
TAttempt Attempt(TTCPClient& Client, const TRsaAesTestServer& Server, uint8_t iType,
                 std::optional<bool> bAccept, std::optional<TVNCCredentials> Login) {
    TAttempt Result;
    Client.Host = "127.0.0.1";
    Client.Port = Server.Port();
    Client.Connect();
    Client.SetReadTimeoutMS(10000);
    Client.ReadLn();
    Client.Write(ToBytes("RFB 003.008\n"));
    TRfbBytes vTypes;
    Client.ReadBytes(vTypes, Client.ReadByte());
    Client.Write({iType});

    TEncryption Encryption;
    if (bAccept)
        Encryption.CheckCertificate = [&Result, bAccept](const TCertificateInfo& Info) {
            Result.Shown = Info;
            return *bAccept;
        };
    TRsaAesHandshake Handshake(Client, iType, Encryption, "127.0.0.1", Server.Port());
    try {
        Result.bResult = Handshake.Run([&](bool bUserNeeded) {
            Result.bUserNeeded = bUserNeeded;
            return Login;
        });
    } catch (const ETCPError& e) {
        Result.sError = e.what();
    }
    Result.sCause = Handshake.FailureCause();
    if (Result.bResult) {
        EXPECT_TRUE(Handshake.ServerVerified());
        EXPECT_EQ(Handshake.Description().find("RSA-AES-256") != std::string::npos,
                  iType == TRsaAesHandshake::kRA2_256 || iType == TRsaAesHandshake::kRA2ne_256)
            << Handshake.Description();
    }
    return Result;
}

TVNCCredentials Login(const TRsaAesServerOptions& Options) {
    return {QString::fromStdString(Options.sUser), QString::fromStdString(Options.sPassword)};
}

bool EndsWith(const TRfbBytes& v, const TRfbBytes& vEnd) {
    return v.size() >= vEnd.size() && std::equal(vEnd.begin(), vEnd.end(), v.end() - long(vEnd.size()));
}

// What a client sends after a successful login here: ClientInit (shared),
// then a request for the whole 64 x 48 frame.
const TRfbBytes kSessionStart = {1, 3, 0, 0, 0, 0, 0, 0, 64, 0, 48};

} // namespace

struct TTypeCase {
    const char* sName;
    uint8_t iType;
    bool bRandomWithHash;
};

class RsaAesLogin : public ::testing::TestWithParam<TTypeCase> {};

// The login arrives as given; the SecurityResult, ServerInit and a Raw
// update are read through the same connection (the last two by the
// background I/O), framed for 5 and 129 and in
// the clear for 6 and 130 (the server speaks each type its own way, so a
// client in the wrong mode reads garbage or a failed tag).
TEST_P(RsaAesLogin, LogsInAndTheSessionGoesOnInTheTypesMode) {
    const TTypeCase& c = GetParam();
    TRsaAesServerOptions Options;
    Options.iType = c.iType;
    Options.vOfferedTypes = {2, 5, 6, 129, 130};
    Options.bRandomWithHash = c.bRandomWithHash;
    TRsaAesTestServer Server(Options);
    {
        TTCPClient Client;
        const TAttempt Result = Attempt(Client, Server, c.iType, true, Login(Options));
        ASSERT_TRUE(Result.bResult) << Result.sError << " / " << Result.sCause.toStdString();
        EXPECT_EQ(Result.bUserNeeded, true);
        ASSERT_TRUE(Result.Shown);
        EXPECT_TRUE(Result.Shown->bRsaKey);
        EXPECT_FALSE(Result.Shown->bVerified);
        EXPECT_EQ(Result.Shown->sHost, "127.0.0.1");
        EXPECT_EQ(Result.Shown->iPort, Server.Port());
        EXPECT_EQ(Result.Shown->sSubject, "RSA key, 2048 bits");
        EXPECT_FALSE(Result.Shown->sProblems.empty());
        EXPECT_EQ(Result.Shown->sFingerprint, TRsaAesTestServer::PublicKeyFingerprint());

        EXPECT_EQ(Client.ReadUInt32(), 0u);
        // The session's threads take over the channel where the login left
        // it (the message counters go on).
        Client.StartBackgroundIO();
        Client.Write(kSessionStart);
        uint8_t Init[24];
        Client.ReadBytes(Init, sizeof Init);
        EXPECT_EQ(Init[0] << 8 | Init[1], 64);
        TRfbBytes vName;
        Client.ReadBytes(vName, Init[20] << 24 | Init[21] << 16 | Init[22] << 8 | Init[23]);
        EXPECT_EQ(vName, ToBytes(Options.ServerInit.sName));
        uint8_t Header[16];
        Client.ReadBytes(Header, sizeof Header);
        EXPECT_EQ(TRfbBytes(Header, Header + 4), (TRfbBytes{0, 0, 0, 1}));
        TRfbBytes vPixels;
        Client.ReadBytes(vPixels, 64 * 48 * 4);
        // 32 bpp little-endian, red at 16, green at 8, blue at 0.
        EXPECT_EQ(TRfbBytes(vPixels.end() - 4, vPixels.end()),
                  (TRfbBytes{Options.iBlue, Options.iGreen, Options.iRed, 0}));
        Client.Disconnect();
    }
    ASSERT_TRUE(Server.WaitUntilDone());
    const TRsaAesServerLog Log = Server.Log();
    EXPECT_EQ(Log.sError, "");
    EXPECT_TRUE(Log.bKeysProven);
    EXPECT_EQ(Log.sUser, Options.sUser);
    EXPECT_EQ(Log.sPassword, Options.sPassword);
    EXPECT_EQ(Log.iSecurityResult, 0u);
    EXPECT_TRUE(Log.bUpdateSent);
    EXPECT_EQ(Log.vAfterLogin, kSessionStart);
    EXPECT_EQ(EndsWith(Log.vWire, kSessionStart), !TRsaAesHandshake::Encrypts(c.iType))
        << "the session's first bytes went over the wire in the wrong mode";
}

INSTANTIATE_TEST_SUITE_P(Types, RsaAesLogin,
                         ::testing::Values(TTypeCase{"RA2", 5, false}, TTypeCase{"RA2ne", 6, false},
                                           TTypeCase{"RA2_256", 129, false},
                                           TTypeCase{"RA2ne_256", 130, false},
                                           TTypeCase{"RA2_RandomWithHash", 5, true},
                                           TTypeCase{"RA2ne_256_RandomWithHash", 130, true}),
                         [](const auto& Info) { return std::string(Info.param.sName); });

TEST(RsaAesLoginSubtype, PasswordOnlySendsAnEmptyUserName) {
    TRsaAesServerOptions Options;
    Options.iType = TRsaAesServerOptions::kRA2ne;
    Options.iSubtype = 2;
    TRsaAesTestServer Server(Options);
    {
        TTCPClient Client;
        const TAttempt Result = Attempt(Client, Server, Options.iType, true, Login(Options));
        ASSERT_TRUE(Result.bResult) << Result.sError;
        EXPECT_EQ(Result.bUserNeeded, false);
        EXPECT_EQ(Client.ReadUInt32(), 0u);
        Client.Disconnect();
    }
    ASSERT_TRUE(Server.WaitUntilDone());
    const TRsaAesServerLog Log = Server.Log();
    EXPECT_TRUE(Log.bCredentialsReceived);
    EXPECT_EQ(Log.sUser, "");
    EXPECT_EQ(Log.sPassword, Options.sPassword);
}

// A refused login: the SecurityResult and the server's reason are read in
// the channel's mode.
TEST(RsaAesLoginSubtype, WrongPasswordBringsTheServersReason) {
    for (const uint8_t iType : {TRsaAesServerOptions::kRA2, TRsaAesServerOptions::kRA2ne_256}) {
        SCOPED_TRACE(int(iType));
        TRsaAesServerOptions Options;
        Options.iType = iType;
        TRsaAesTestServer Server(Options);
        TTCPClient Client;
        const TAttempt Result = Attempt(Client, Server, iType, true, TVNCCredentials{"alice", "guess"});
        ASSERT_TRUE(Result.bResult) << Result.sError;
        EXPECT_EQ(Client.ReadUInt32(), 1u);
        TRfbBytes vReason;
        Client.ReadBytes(vReason, Client.ReadUInt32());
        EXPECT_EQ(vReason, ToBytes(Options.sFailureReason));
        ASSERT_TRUE(Server.WaitUntilDone());
        EXPECT_EQ(Server.Log().sPassword, "guess");
    }
}

// Refused or cancelled: false with a cause, and the client sends nothing it
// was not meant to (nothing at all after its type byte for a refused key).
TEST(RsaAesLoginSubtype, RefusedKeyOrCancelledLoginSendsNothingMore) {
    struct TCase {
        const char* sName;
        std::optional<bool> bAccept;
        std::optional<TVNCCredentials> Login;
        bool bKeysSent;
        const char* sCause;
    };
    const TCase kCases[] = {
        {"key refused", false, TVNCCredentials{"alice", "Pw-7rq2Xk"}, false, "not accepted"},
        {"nobody to ask about the key", std::nullopt, TVNCCredentials{"alice", "Pw-7rq2Xk"}, false,
         "not accepted"},
        {"login cancelled", true, std::nullopt, true, "Cancelled"},
    };
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.sName);
        TRsaAesTestServer Server;
        {
            TTCPClient Client;
            const TAttempt Result = Attempt(Client, Server, TRsaAesServerOptions::kRA2, c.bAccept, c.Login);
            EXPECT_FALSE(Result.bResult);
            EXPECT_EQ(Result.sError, "");
            EXPECT_TRUE(Result.sCause.contains(QString::fromLatin1(c.sCause))) << Result.sCause.toStdString();
            Client.Disconnect();
        }
        ASSERT_TRUE(Server.WaitUntilDone());
        const TRsaAesServerLog Log = Server.Log();
        EXPECT_FALSE(Log.bCredentialsReceived);
        if (!c.bKeysSent) {
            TRfbBytes vExpected = ToBytes("RFB 003.008\n");
            vExpected.push_back(TRsaAesServerOptions::kRA2);
            EXPECT_EQ(Log.vWire, vExpected);
        } else {
            EXPECT_TRUE(Log.bKeysProven);
        }
    }
}

TEST(RsaAesLoginSubtype, OverlongCredentialsAreRefusedBeforeSending) {
    TRsaAesTestServer Server;
    {
        TTCPClient Client;
        const TAttempt Result = Attempt(Client, Server, TRsaAesServerOptions::kRA2, true,
                                        TVNCCredentials{"alice", QString(256, QChar('x'))});
        EXPECT_FALSE(Result.bResult);
        EXPECT_NE(Result.sError.find("longer than 255 bytes"), std::string::npos) << Result.sError;
        Client.Disconnect();
    }
    ASSERT_TRUE(Server.WaitUntilDone());
    EXPECT_FALSE(Server.Log().bCredentialsReceived);
}

// What no server may send ends the attempt with an error that says what
// was wrong (or, for a cut connection, that it ended).
TEST(RsaAesLoginHostile, ServersThatBreakTheExchangeGetAClearError) {
    struct TCase {
        const char* sName;
        std::function<void(TRsaAesServerOptions&)> Set;
        const char* sError; // part of the message; empty: any transport error
    };
    // The server's sizes for a 2048-bit client key: its key 516 bytes, its
    // random 258, the framed proof 38 (SHA-1), the framed subtype 19.
    const TCase kCases[] = {
        {"key of 0 bits", [](auto& o) { o.iAnnouncedKeyBits = 0; }, "0 bits long"},
        {"key of 512 bits", [](auto& o) { o.iAnnouncedKeyBits = 512; }, "512 bits long"},
        {"key of 65535 bits", [](auto& o) { o.iAnnouncedKeyBits = 65535; }, "65535 bits long"},
        {"cut in the key length", [](auto& o) { o.iCutAfter = 2; }, ""},
        {"cut in the key", [](auto& o) { o.iCutAfter = 300; }, ""},
        {"cut in the random", [](auto& o) { o.iCutAfter = 516 + 100; }, ""},
        {"cut in the proof", [](auto& o) { o.iCutAfter = 516 + 258 + 10; }, "middle of an encrypted message"},
        {"cut before the subtype", [](auto& o) { o.iCutAfter = 516 + 258 + 38; }, ""},
        {"wrong proof", [](auto& o) { o.Hostile = THostile::WrongHash; }, "failed to prove"},
        {"broken tag", [](auto& o) { o.Hostile = THostile::BadTag; }, "integrity check"},
        {"random of 8 bytes", [](auto& o) { o.iServerRandomSize = 8; }, "random is 8 bytes long"},
        {"random of 48 bytes", [](auto& o) { o.iServerRandomSize = 48; }, "random is 48 bytes long"},
        {"unknown subtype", [](auto& o) { o.iSubtype = 3; }, "unknown kind 3"},
    };
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.sName);
        TRsaAesServerOptions Options;
        c.Set(Options);
        TRsaAesTestServer Server(Options);
        {
            TTCPClient Client;
            const TAttempt Result = Attempt(Client, Server, Options.iType, true, Login(Options));
            EXPECT_FALSE(Result.bResult);
            EXPECT_FALSE(Result.sError.empty());
            EXPECT_NE(Result.sError.find(c.sError), std::string::npos) << Result.sError;
            Client.Disconnect();
        }
        ASSERT_TRUE(Server.WaitUntilDone());
        EXPECT_FALSE(Server.Log().bCredentialsReceived);
    }
}
