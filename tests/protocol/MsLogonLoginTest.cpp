// UltraVNC MS-Logon II login (security type 113) against the scripted
// server of tests/support: what the server decrypts is exactly the user
// name and password; a wrong one is refused with the server's reason;
// unusable parameters, truncated messages and fields that do not fit end
// the attempt with a clear error before the client writes its public key.
#include "protocol/SecurityMsLogon.h"

#include <gtest/gtest.h>

#include "LoginAttempt.h"

namespace {

// The common starting point: a row changes just the option it is about and keeps the defaults for
// the rest.
TLoginServerOptions MsLogonServer() {
    TLoginServerOptions Options;
    Options.Kind = TLoginKind::MsLogonII;
    return Options;
}

// Eight bytes, highest first, as the server options hold their numbers. 65521 is 0xFFF1 and
// becomes six zero bytes, then FF F1.
TRfbBytes Number64(uint64_t i) {
    TRfbBytes v;
    for (int iShift = 56; iShift >= 0; iShift -= 8)
        v.push_back(uint8_t(i >> iShift));
    return v;
}

// This is 2^64 - 59, so adding 1 below gives an even number and does not wrap to 0.
constexpr uint64_t kPrime = 0xFFFFFFFFFFFFFFC5u; // the server's default modulus

} // namespace

TEST(MsLogonLogin, ServerReadsExactlyTheLogin) {
    struct TRow {
        const char* sName;
        QString sUser, sPassword;
        // Left empty, the server keeps its default modulus. The rows with full fields use 255 and
        // 63 bytes, the largest sizes taken; one byte more is refused in the last test.
        TRfbBytes vModulus;
    } const kRows[] = {
        {"plain", QStringLiteral("velk"), QStringLiteral("Velk-pw 7"), {}},
        {"UTF-8", QStringLiteral("DOMAIN\\J\u00FCrgen"), QStringLiteral("p\u00E4ss \u20AC\u6F22"), {}},
        {"fields full", QString(255, QLatin1Char('u')), QString(63, QLatin1Char('p')), {}},
        {"empty password", QStringLiteral("velk"), QString(), {}},
        // UltraVNC's own numbers stay below 2^31.
        {"31-bit modulus", QStringLiteral("velk"), QStringLiteral("Velk-pw 7"), Number64(2147483647)},
    };
    for (const TRow& r : kRows) {
        SCOPED_TRACE(r.sName);
        TLoginServerOptions Options = MsLogonServer();
        Options.vModulus = r.vModulus;
        ExpectLoginArrives(Options, AuthenticateMsLogonII, r.sUser, r.sPassword);
    }
}

TEST(MsLogonLogin, WrongPasswordRefusedWithTheServersReason) {
    const TLoginAttempt Attempt = AttemptLogin(MsLogonServer(), AuthenticateMsLogonII, QStringLiteral("velk"),
                                               QStringLiteral("Velk-pw 8"));
    // The server decrypted exactly what was sent, so the refusal comes from comparing the password
    // and not from a garbled exchange.
    EXPECT_EQ(Attempt.Server.sPassword, "Velk-pw 8");
    EXPECT_EQ(Attempt.iResult, 1u);
    EXPECT_EQ(Attempt.sReason, "Authentication failed: wrong user name or password");
}

// Everything that must end the attempt before the client's public key goes
// out.
TEST(MsLogonLogin, UnusableInputRefusedBeforeWriting) {
    // Builds one row's options in place: it takes the defaults, applies the row's change and
    // returns the result, so rows cannot affect each other.
    const auto With = [](auto Change) {
        TLoginServerOptions Options = MsLogonServer();
        Change(Options);
        return Options;
    };
    const QString sUser = QStringLiteral("velk"), sPassword = QStringLiteral("Velk-pw 7");
    // The rows sit right at the limits. 65521 is below 65536 and has 16 bits, one too few.
    // Generators and keys of 1 or p - 1 would leave at most two possible shared values, and ~0ull
    // is 2^64 - 1, above p. The parameters are three numbers of 8 bytes, so 12 bytes end halfway
    // through the modulus and 23 lack the last byte of the key. Lengths count UTF-8 bytes: 32
    // letters of two bytes make 64.
    const TRefusedLogin kRows[] = {
        {"modulus 0", With([](auto& o) { o.vModulus = Number64(0); }), sUser, sPassword, "protocol",
         "0 bits; at least 17"},
        {"modulus below 2^16", With([](auto& o) { o.vModulus = Number64(65521); }), sUser, sPassword,
         "protocol", "16 bits; at least 17"},
        {"even modulus", With([](auto& o) { o.vModulus = Number64(kPrime + 1); }), sUser, sPassword,
         "protocol", "even"},
        {"generator 1", With([](auto& o) { o.iGenerator = 1; }), sUser, sPassword, "protocol", "generator"},
        {"generator p - 1", With([](auto& o) { o.iGenerator = kPrime - 1; }), sUser, sPassword, "protocol",
         "generator"},
        {"server key 0", With([](auto& o) { o.vServerPublicKey = Number64(0); }), sUser, sPassword,
         "protocol", "public key"},
        {"server key 1", With([](auto& o) { o.vServerPublicKey = Number64(1); }), sUser, sPassword,
         "protocol", "public key"},
        {"server key p - 1", With([](auto& o) { o.vServerPublicKey = Number64(kPrime - 1); }), sUser,
         sPassword, "protocol", "public key"},
        {"server key above p", With([](auto& o) { o.vServerPublicKey = Number64(~0ull); }), sUser, sPassword,
         "protocol", "public key"},
        {"closed before the generator", With([](auto& o) { o.iCloseAfterParameterBytes = 0; }), sUser,
         sPassword, "closed", ""},
        {"closed within the modulus", With([](auto& o) { o.iCloseAfterParameterBytes = 12; }), sUser,
         sPassword, "closed", ""},
        {"closed one byte short", With([](auto& o) { o.iCloseAfterParameterBytes = 23; }), sUser, sPassword,
         "closed", ""},
        {"user name of 256 bytes", MsLogonServer(), QString(256, QLatin1Char('u')), sPassword, "protocol",
         "The user name has 256 bytes as UTF-8; this login takes at most 255"},
        {"password of 64 bytes", MsLogonServer(), sUser, QString(32, QChar(0x00E4)), "protocol",
         "The password has 64 bytes as UTF-8; this login takes at most 63"},
    };
    // Besides the error, the called function checks that the server received no byte of the login
    // and saw the client close.
    for (const TRefusedLogin& r : kRows)
        ExpectRefusedBeforeWriting(r, AuthenticateMsLogonII);
}
