// Reading the SERVER operand of the snapshot tool.
#include "tools/snapshot/ServerAddress.h"

#include <charconv>

namespace {

// Stores the message only if the caller passed a string for it, and returns false so that a bool
// parser can report and leave in one statement. Parse returns an optional instead, so it calls
// this for the message alone and returns nullopt itself.
bool Fail(std::string* psError, std::string sWhat) {
    if (psError)
        *psError = std::move(sWhat);
    return false;
}

// Plain decimal digits only (no sign, no spaces), at most iMax.
std::optional<unsigned> ParseDecimal(std::string_view s, unsigned iMax) {
    // Five digits are enough for 65535, the largest limit used here, and keep the value at 99999
    // or less before it is converted. Leading zeros count towards the five: "00080" reads as 80,
    // "000080" is refused.
    if (s.empty() || s.size() > 5)
        return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9')
            return std::nullopt;
    unsigned iValue = 0;
    const auto [pEnd, Error] = std::from_chars(s.data(), s.data() + s.size(), iValue);
    if (Error != std::errc() || pEnd != s.data() + s.size() || iValue > iMax)
        return std::nullopt;
    return iValue;
}

// A host must be something a resolver can be asked about: not empty and
// without spaces or control characters.
bool PlausibleHost(std::string_view sHost) {
    if (sHost.empty())
        return false;
    // The bytes must be read as unsigned: where char is signed, a byte of 0x80 or more would be
    // negative, pass the <= 0x20 test and get a non-ASCII host refused.
    for (unsigned char c : sHost)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

// The port that sSuffix (what follows the host: "", ":N" or "::PORT") names.
bool ParseSuffix(std::string_view sSuffix, uint16_t& iPort, std::string* psError) {
    if (sSuffix.empty()) {
        iPort = TServerAddress::kBasePort;
        return true;
    }
    // Tested before the single colon, which would also match "::5901" and then refuse ":5901" as a
    // display number.
    if (sSuffix.substr(0, 2) == "::") {
        const auto Port = ParseDecimal(sSuffix.substr(2), 65535);
        // ParseDecimal checks an upper limit only, so port 0 has to be turned away here.
        if (!Port || *Port == 0)
            return Fail(psError, "the port after '::' must be a number from 1 to 65535");
        iPort = uint16_t(*Port);
        return true;
    }
    if (sSuffix[0] == ':') {
        // The limit itself is excluded, hence the - 1. ":1" gives the base port plus 1, while
        // "host:5901" is refused as a display rather than taken as a port.
        const auto Display = ParseDecimal(sSuffix.substr(1), TServerAddress::kDisplayLimit - 1);
        if (!Display)
            return Fail(psError,
                        "the display after ':' must be a number from 0 to 99 (use '::PORT' for a port)");
        iPort = uint16_t(TServerAddress::kBasePort + *Display);
        return true;
    }
    // Only a bracketed host can lead here, as in "[::1]5901"; without brackets the suffix is
    // either empty or starts at a colon.
    return Fail(psError, "expected ':DISPLAY' or '::PORT' after the host");
}

} // namespace

std::optional<TServerAddress> TServerAddress::Parse(std::string_view sText, std::string* psError) {
    TServerAddress Address;
    std::string_view sHost;
    std::string_view sSuffix;
    if (!sText.empty() && sText.front() == '[') {
        const size_t iClose = sText.find(']');
        if (iClose == std::string_view::npos) {
            Fail(psError, "missing ']' after the IPv6 address");
            return std::nullopt;
        }
        // The '[' is at index 0, so iClose is at least 1 and the length cannot wrap. "[]" gives an
        // empty host, which PlausibleHost refuses below.
        sHost = sText.substr(1, iClose - 1);
        sSuffix = sText.substr(iClose + 1);
        if (sHost.find_first_of("[]") != std::string_view::npos) {
            Fail(psError, "stray bracket in the address");
            return std::nullopt;
        }
    } else {
        const size_t iColon = sText.find(':');
        sHost = sText.substr(0, iColon);
        // The colon stays in the suffix because ParseSuffix tells the forms apart by it. Without a
        // colon the suffix is set by hand, since substr(npos) would throw.
        sSuffix = iColon == std::string_view::npos ? std::string_view() : sText.substr(iColon);
        if (sHost.find_first_of("[]") != std::string_view::npos) {
            Fail(psError, "an IPv6 address goes in brackets, as in [::1]:1");
            return std::nullopt;
        }
    }
    if (!PlausibleHost(sHost)) {
        Fail(psError, sHost.empty() ? "no host given" : "the host contains spaces or control characters");
        return std::nullopt;
    }
    if (!ParseSuffix(sSuffix, Address.iPort, psError))
        return std::nullopt;
    Address.sHost = std::string(sHost);
    return Address;
}

// Gives the resolved port, not the display: "host:1" comes out as "host:5901", a form Parse itself
// would refuse. Parse strips the brackets of an IPv6 host, so they are put back here when the host
// contains a colon.
std::string TServerAddress::Describe() const {
    const bool bIPv6 = sHost.find(':') != std::string::npos;
    return (bIPv6 ? "[" + sHost + "]" : sHost) + ":" + std::to_string(iPort);
}
