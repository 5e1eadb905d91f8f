#pragma once

#include <optional>
#include <string>
#include <string_view>

// A host at the start of an address text, as the viewer's address forms
// write it: an IPv6 address in brackets ("[::1]:5901"), anything else up to
// the first ':' ("host:1", "gw:2222").
struct THostText {
    // The host, without brackets.
    std::string_view sHost;
    // What follows the host: after ']', or from the first ':' on (empty
    // when nothing follows).
    std::string_view sRest;
    bool bBracketed = false;

    // Splits sText; nothing, with the reason in *psError, when a '[' has no
    // ']', or a bracket stands inside the brackets or in a host without
    // them (sExample then shows the bracketed form).
    static std::optional<THostText> Split(std::string_view sText, std::string_view sExample,
                                          std::string* psError);
    // The "host" or "host:PORT" form: Split, then sPort is what follows the
    // ':' (empty without one); nothing, with the reason, when something
    // else follows a bracketed host.
    static std::optional<THostText> SplitHostPort(std::string_view sText, std::string_view sExample,
                                                  std::string* psError);
    std::string_view sPort;
};

// sHost for messages and command lines: in brackets when it is an IPv6
// address (it holds a ':').
std::string BracketedHost(std::string_view sHost);
