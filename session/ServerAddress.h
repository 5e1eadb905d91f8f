#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a viewer program connects: a host and a TCP port, read from the
// usual VNC forms
//
//   host            port 5900
//   host:N          display N (0 to 99), port 5900 + N
//   host::PORT      port PORT (1 to 65535)
//
// with an IPv6 address in brackets ("[::1]", "[::1]:1", "[::1]::5901").
// The host is kept without its brackets. The viewer also takes a vnc://
// URI (see ParseUri).
class TServerAddress {
  public:
    static constexpr uint16_t kBasePort = 5900;
    // Display numbers stop below this, so that "host:5901" (a port typed
    // where a display was expected) is refused rather than read as 11801.
    static constexpr int kDisplayLimit = 100;

    std::string sHost;
    uint16_t iPort = kBasePort;

    // The address sText names, or nothing with the reason in *psError.
    static std::optional<TServerAddress> Parse(std::string_view sText, std::string* psError = nullptr);

    // Whether sText is written as a vnc:// URI (scheme without regard to case).
    static bool IsUri(std::string_view sText);
    // A vnc://[user@]host[:port][/][?name=value&...] URI: the port is a TCP
    // port (5900 when absent), an IPv6 host goes in brackets, %XX escapes in
    // the host are decoded. Parameters and a user name are not used here; a
    // line for each one ignored goes to *pvWarnings (names only, never
    // values: a parameter may carry a password).
    static std::optional<TServerAddress> ParseUri(std::string_view sText, std::string* psError = nullptr,
                                                  std::vector<std::string>* pvWarnings = nullptr);

    // "host:port", with an IPv6 host in brackets: for messages.
    std::string Describe() const;
};
