#pragma once

#include <optional>
#include <string>
#include <string_view>

// The password file that the vncpasswd tools write: the password (at most 8
// bytes, zero-padded) DES-encrypted under a fixed key that every VNC
// implementation shares. Some versions append a second 8-byte block, the
// view-only password; only the first block is read.

// The password stored in sFile's bytes, or nothing when the file is shorter
// than one block.
std::optional<std::string> DecodeVncPasswordFile(std::string_view sFile);

// The file bytes for sPassword (its first 8 bytes): the inverse of the above,
// for tests and tools.
std::string EncodeVncPasswordFile(std::string_view sPassword);
