// Reading the SERVER operand of the viewer programs.
#include "session/ServerAddress.h"

#include <cctype>
#include <charconv>

#include "session/HostText.h"

namespace {

// Returns false so that a bool parser can report and leave in one statement; psError may be null.
bool Fail(std::string* psError, std::string sWhat) {
    if (psError)
        *psError = std::move(sWhat);
    return false;
}

// Plain decimal digits only (no sign, no spaces), at most iMax.
std::optional<unsigned> ParseDecimal(std::string_view s, unsigned iMax) {
    // Five digits are enough for 65535 and cannot overflow the unsigned value. Leading zeros count
    // towards the limit: "00080" is 80, "000080" is refused.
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
    // The unsigned type matters: as a signed char, a byte of 0x80 or more would be negative and
    // fall under the 0x20 test. Such bytes, as in UTF-8 names, are let through.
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
    // Tested before the single ':', which "::5901" would match as well.
    if (sSuffix.substr(0, 2) == "::") {
        const auto Port = ParseDecimal(sSuffix.substr(2), 65535);
        if (!Port || *Port == 0)
            return Fail(psError, "the port after '::' must be a number from 1 to 65535");
        iPort = uint16_t(*Port);
        return true;
    }
    if (sSuffix[0] == ':') {
        const auto Display = ParseDecimal(sSuffix.substr(1), TServerAddress::kDisplayLimit - 1);
        if (!Display)
            return Fail(psError,
                        "the display after ':' must be a number from 0 to 99 (use '::PORT' for a port)");
        // The display is an offset from the base port: ":0" gives kBasePort itself and ":1" the
        // port after it.
        iPort = uint16_t(TServerAddress::kBasePort + *Display);
        return true;
    }
    // Reached only after a bracketed host, as in "[::1]x"; without brackets the suffix is empty or
    // starts with ':'.
    return Fail(psError, "expected ':DISPLAY' or '::PORT' after the host");
}

// %XX escapes decoded; false on a broken escape.
bool PercentDecode(std::string_view s, std::string& sOut) {
    sOut.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            sOut += s[i];
            continue;
        }
        // The length test comes first, so that the two digits are only read when they exist: "a%4"
        // has i = 1 and size 3, and 3 >= 3 refuses it.
        if (i + 2 >= s.size() || !std::isxdigit((unsigned char)s[i + 1]) ||
            !std::isxdigit((unsigned char)s[i + 2]))
            return false;
        // Both characters are known to be hex digits, so stoi cannot throw. "%41" becomes 'A'.
        // Decoded text is not scanned again: "%2541" gives "%41".
        sOut += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return true;
}

} // namespace

std::optional<TServerAddress> TServerAddress::Parse(std::string_view sText, std::string* psError) {
    TServerAddress Address;
    const std::optional<THostText> Split = THostText::Split(sText, "[::1]:1", psError);
    if (!Split)
        return std::nullopt;
    const std::string_view sHost = Split->sHost;
    const std::string_view sSuffix = Split->sRest;
    // The host is judged before the suffix, so ":1" is reported as having no host. An IPv6 address
    // without brackets such as "::1" ends here too, since its host part is empty.
    if (!PlausibleHost(sHost)) {
        Fail(psError, sHost.empty() ? "no host given" : "the host contains spaces or control characters");
        return std::nullopt;
    }
    if (!ParseSuffix(sSuffix, Address.iPort, psError))
        return std::nullopt;
    // Split's views point into sText; the copy lets the address outlive the caller's text.
    Address.sHost = std::string(sHost);
    return Address;
}

// Meant for showing, not for reading back: the number after the single ':' is the port, where
// Parse expects a display.
std::string TServerAddress::Describe() const {
    return BracketedHost(sHost) + ":" + std::to_string(iPort);
}

bool TServerAddress::IsUri(std::string_view sText) {
    constexpr std::string_view kScheme = "vnc://";
    if (sText.size() < kScheme.size())
        return false;
    for (size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower((unsigned char)sText[i]) != kScheme[i])
            return false;
    return true;
}

// Takes the URI apart from the outside in: query, fragment, path, user name, then host and port.
// Parts without a meaning here only cause a warning, and warnings already given stay in pvWarnings
// even when a later part makes the parse fail.
std::optional<TServerAddress> TServerAddress::ParseUri(std::string_view sText, std::string* psError,
                                                       std::vector<std::string>* pvWarnings) {
    auto Warn = [&](std::string sLine) {
        if (pvWarnings)
            pvWarnings->push_back(std::move(sLine));
    };
    if (!IsUri(sText)) {
        Fail(psError, "a URI must begin with 'vnc://'");
        return std::nullopt;
    }
    std::string_view sRest = sText.substr(6);
    std::string_view sQuery;
    if (const size_t iQuery = sRest.find('?'); iQuery != std::string_view::npos) {
        sQuery = sRest.substr(iQuery + 1);
        sRest = sRest.substr(0, iQuery);
    }
    if (const size_t iFragment = sQuery.find('#'); iFragment != std::string_view::npos)
        sQuery = sQuery.substr(0, iFragment);
    if (const size_t iFragment = sRest.find('#'); iFragment != std::string_view::npos)
        sRest = sRest.substr(0, iFragment);
    // The authority ends at the path; only an empty path or "/" means anything.
    std::string_view sAuthority = sRest;
    if (const size_t iSlash = sRest.find('/'); iSlash != std::string_view::npos) {
        if (sRest.substr(iSlash) != "/") {
            Fail(psError, "a vnc:// URI has no path after the host");
            return std::nullopt;
        }
        sAuthority = sRest.substr(0, iSlash);
    }
    // The last '@' counts, so "a@b@host" leaves "host". The warning does not quote the dropped
    // text, which may hold a password.
    if (const size_t iAt = sAuthority.rfind('@'); iAt != std::string_view::npos) {
        Warn("ignoring the user name in the URI");
        sAuthority = sAuthority.substr(iAt + 1);
    }

    const std::optional<THostText> Split = THostText::SplitHostPort(sAuthority, "vnc://[::1]:5901", psError);
    if (!Split)
        return std::nullopt;
    const std::string_view sHostPart = Split->sHost;
    const std::string_view sPort = Split->sPort;

    TServerAddress Address;
    // Decoded only after the split, so that an escaped colon (%3A) stays part of the host instead
    // of starting a port. The host check follows the decoding and therefore catches spaces and
    // control characters written as escapes, such as %20.
    if (!PercentDecode(sHostPart, Address.sHost)) {
        Fail(psError, "broken %-escape in the host");
        return std::nullopt;
    }
    if (!PlausibleHost(Address.sHost)) {
        Fail(psError,
             Address.sHost.empty() ? "no host given" : "the host contains spaces or control characters");
        return std::nullopt;
    }
    if (!sPort.empty()) {
        const auto Port = ParseDecimal(sPort, 65535);
        if (!Port || *Port == 0) {
            Fail(psError, "the port in a vnc:// URI must be a number from 1 to 65535");
            return std::nullopt;
        }
        Address.iPort = uint16_t(*Port);
    }

    // Each round takes one parameter off the front, so the loop ends when the query is used up.
    // "a=1&&b" warns about a and b and skips the empty piece between them; the warning names the
    // parameter but leaves out its value.
    while (!sQuery.empty()) {
        const size_t iAmp = sQuery.find('&');
        const std::string_view sParam = sQuery.substr(0, iAmp);
        sQuery = iAmp == std::string_view::npos ? std::string_view() : sQuery.substr(iAmp + 1);
        if (sParam.empty())
            continue;
        Warn("ignoring the URI parameter '" + std::string(sParam.substr(0, sParam.find('='))) + "'");
    }
    return Address;
}
