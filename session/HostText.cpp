/*
 * Cuts an address text into host and remainder without copying: the views in THostText point into
 * sText, which must outlive them. SplitHostPort builds on Split and only interprets the remainder.
 * An empty host is not an error here, so callers check for it.
 */
#include "session/HostText.h"

namespace {

void Fail(std::string* psError, std::string sWhy) {
    if (psError)
        *psError = std::move(sWhy);
}

} // namespace

std::optional<THostText> THostText::Split(std::string_view sText, std::string_view sExample,
                                          std::string* psError) {
    THostText Host;
    if (!sText.empty() && sText.front() == '[') {
        const size_t iClose = sText.find(']');
        if (iClose == std::string_view::npos) {
            Fail(psError, "missing ']' after the IPv6 address");
            return std::nullopt;
        }
        // For "[::1]:5901" iClose is 4, so the host is the 3 characters "::1" and the rest is
        // ":5901".
        Host.sHost = sText.substr(1, iClose - 1);
        Host.sRest = sText.substr(iClose + 1);
        Host.bBracketed = true;
        if (Host.sHost.find_first_of("[]") != std::string_view::npos) {
            Fail(psError, "stray bracket in the address");
            return std::nullopt;
        }
        return Host;
    }
    const size_t iColon = sText.find(':');
    Host.sHost = sText.substr(0, iColon);
    // Without a colon iColon is npos: the substr for the host then takes the whole text, but
    // substr(npos) would throw, hence the separate case.
    Host.sRest = iColon == std::string_view::npos ? std::string_view() : sText.substr(iColon);
    if (Host.sHost.find_first_of("[]") != std::string_view::npos) {
        Fail(psError, "an IPv6 address goes in brackets, as in " + std::string(sExample));
        return std::nullopt;
    }
    return Host;
}

std::optional<THostText> THostText::SplitHostPort(std::string_view sText, std::string_view sExample,
                                                  std::string* psError) {
    std::optional<THostText> Host = Split(sText, sExample, psError);
    if (!Host || Host->sRest.empty())
        return Host;
    // Only a bracketed host can fail here, as in "[::1]x"; otherwise a non-empty rest begins with
    // the colon it was cut at.
    if (Host->sRest.front() != ':') {
        Fail(psError, "expected ':PORT' after the IPv6 address");
        return std::nullopt;
    }
    Host->sPort = Host->sRest.substr(1);
    return Host;
}

std::string BracketedHost(std::string_view sHost) {
    return sHost.find(':') != std::string_view::npos ? "[" + std::string(sHost) + "]" : std::string(sHost);
}
