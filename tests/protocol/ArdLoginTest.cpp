// Apple Remote Desktop login (security type 30) against the scripted server
// of tests/support: what the server decrypts is exactly the user name and
// password; a wrong one is refused with the server's reason; unusable
// parameters, truncated messages and fields that do not fit end the attempt
// with a clear error before the client writes a byte of its login.
#include "protocol/SecurityArd.h"

#include <gtest/gtest.h>

#include "LoginAttempt.h"

namespace {

TLoginServerOptions ArdServer() {
    TLoginServerOptions Options;
    Options.Kind = TLoginKind::Ard;
    return Options;
}

TRfbBytes WithLastByte(TRfbBytes v, uint8_t iLast) {
    v.back() = iLast;
    return v;
}

TRfbBytes Number(size_t iLength, uint8_t iLast) {
    return WithLastByte(TRfbBytes(iLength, 0), iLast);
}

} // namespace

TEST(ArdLogin, ServerReadsExactlyTheLogin) {
    struct TRow {
        const char* sName;
        QString sUser, sPassword;
        std::string sVersionLine;
    } const kRows[] = {
        {"plain", QStringLiteral("velk"), QStringLiteral("Velk-pw 7"), "RFB 003.008\n"},
        {"as macOS greets", QStringLiteral("velk"), QStringLiteral("Velk-pw 7"), "RFB 003.889\n"},
        {"UTF-8", QStringLiteral("J\u00FCrgen \u00C5str\u00F6m"), QStringLiteral("p\u00E4ss \u20AC\u6F22"),
         "RFB 003.008\n"},
        {"fields full", QString(63, QLatin1Char('u')), QString(63, QLatin1Char('p')), "RFB 003.008\n"},
        {"empty password", QStringLiteral("velk"), QString(), "RFB 003.008\n"},
    };
    for (const TRow& r : kRows) {
        SCOPED_TRACE(r.sName);
        TLoginServerOptions Options = ArdServer();
        Options.sVersionLine = r.sVersionLine;
        ExpectLoginArrives(Options, AuthenticateArd, r.sUser, r.sPassword);
    }
}

TEST(ArdLogin, WrongPasswordRefusedWithTheServersReason) {
    const TLoginAttempt Attempt =
        AttemptLogin(ArdServer(), AuthenticateArd, QStringLiteral("velk"), QStringLiteral("Velk-pw 8"));
    EXPECT_EQ(Attempt.Server.sPassword, "Velk-pw 8");
    EXPECT_EQ(Attempt.iResult, 1u);
    EXPECT_EQ(Attempt.sReason, "Authentication failed: wrong user name or password");
}

// Everything that must end the attempt before a byte of the login goes out.
TEST(ArdLogin, UnusableInputRefusedBeforeWriting) {
    const TRfbBytes vPrime = OakleyGroup2Prime();
    TRfbBytes vShortPrime(128, 0); // 128 bytes holding a 256-bit odd number
    std::fill(vShortPrime.begin() + 96, vShortPrime.end(), 0xF7);
    const auto With = [](auto Change) {
        TLoginServerOptions Options = ArdServer();
        Change(Options);
        return Options;
    };
    const QString sUser = QStringLiteral("velk"), sPassword = QStringLiteral("Velk-pw 7");
    const TRefusedLogin kRows[] = {
        {"key length 0", With([](auto& o) { o.iDeclaredKeyLength = 0; }), sUser, sPassword, "protocol",
         "key length is 0 bytes; this viewer takes 64 to 1024"},
        // Refused on the length alone: nothing is read or allocated for it.
        {"key length 65535", With([](auto& o) { o.iDeclaredKeyLength = 65535; }), sUser, sPassword,
         "protocol", "key length is 65535 bytes"},
        {"key length just too long", With([](auto& o) { o.iDeclaredKeyLength = 1025; }), sUser, sPassword,
         "protocol", "key length is 1025 bytes"},
        {"key length too short", With([](auto& o) { o.iDeclaredKeyLength = 63; }), sUser, sPassword,
         "protocol", "key length is 63 bytes"},
        // 65536 goes out as a U16 of 0.
        {"generator 0", With([](auto& o) { o.iGenerator = 0x10000; }), sUser, sPassword, "protocol",
         "generator"},
        {"generator 1", With([](auto& o) { o.iGenerator = 1; }), sUser, sPassword, "protocol", "generator"},
        {"even prime", With([&](auto& o) { o.vModulus = WithLastByte(vPrime, 0xFE); }), sUser, sPassword,
         "protocol", "even"},
        {"prime of 256 bits in 128 bytes", With([&](auto& o) { o.vModulus = vShortPrime; }), sUser, sPassword,
         "protocol", "256 bits; at least 512"},
        {"server key 1", With([](auto& o) { o.vServerPublicKey = Number(128, 1); }), sUser, sPassword,
         "protocol", "public key"},
        {"server key p - 1", With([&](auto& o) { o.vServerPublicKey = WithLastByte(vPrime, 0xFE); }), sUser,
         sPassword, "protocol", "public key"},
        {"server key p", With([&](auto& o) { o.vServerPublicKey = vPrime; }), sUser, sPassword, "protocol",
         "public key"},
        {"closed before the generator", With([](auto& o) { o.iCloseAfterParameterBytes = 0; }), sUser,
         sPassword, "closed", ""},
        {"closed within the key length", With([](auto& o) { o.iCloseAfterParameterBytes = 3; }), sUser,
         sPassword, "closed", ""},
        {"closed within the prime", With([](auto& o) { o.iCloseAfterParameterBytes = 4 + 100; }), sUser,
         sPassword, "closed", ""},
        {"closed one byte short", With([](auto& o) { o.iCloseAfterParameterBytes = 4 + 255; }), sUser,
         sPassword, "closed", ""},
        {"user name of 64 bytes", ArdServer(), QString(64, QLatin1Char('u')), sPassword, "protocol",
         "The user name has 64 bytes as UTF-8; this login takes at most 63"},
        {"password of 22 euro signs (66 bytes)", ArdServer(), sUser, QString(22, QChar(0x20AC)), "protocol",
         "The password has 66 bytes as UTF-8; this login takes at most 63"},
    };
    for (const TRefusedLogin& r : kRows)
        ExpectRefusedBeforeWriting(r, AuthenticateArd);
}
