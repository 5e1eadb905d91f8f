// The key and the response of VNC Authentication.
#include "crypto/VncChallenge.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes two uppercase digits a byte, high nibble first, so expected strings must be uppercase
// too.
std::string Hex(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

} // namespace

// The expected keys hold each password byte with its bits in reverse order: 'p' is 0x70, 01110000,
// and becomes 00001110, 0x0E. Likewise U+0141 is cut to 0x41 and becomes 0x82.
TEST(VncChallenge, KeyFromPassword) {
    const std::pair<std::u16string, const char*> kRows[] = {
        {u"", "0000000000000000"},
        {u"password", "0E1ACD54E768990F"},
        {u"password and more", "0E1ACD54E768990F"},  // only the first 8 characters
        {u"secret", "CEA6C64EA62E0000"},             // padded with zero bytes
        {u"\u00E9\u0141\u20AC", "9782350000000000"}, // the low byte of each code unit
    };
    for (const auto& [sPassword, sKey] : kRows) {
        const TDESBlock Key = VncChallengeKey(sPassword);
        EXPECT_EQ(Hex(Key.data(), Key.size()), sKey);
    }
}

TEST(VncChallenge, ResponseEncryptsEachHalf) {
    // Sixteen different bytes, so swapping the two 8-byte halves or encrypting one of them twice
    // would change the response.
    const TVncChallenge Challenge = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                     0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    const TVncChallenge Response = VncChallengeResponse(Challenge, VncChallengeKey(u"password"));
    EXPECT_EQ(Hex(Response.data(), Response.size()), "B866924125C8EEBB9DEBC1DB61C538E2");
}
