#pragma once

#include <stdexcept>
#include <string>

// Rectangle data that cannot be decoded: the update cannot go on, and a
// compression stream of the connection can no longer be trusted. what() is
// the reason in plain words, for the user; the update cycle reports it as
// the connection's failure reason.
class ERfbDecodeError : public std::runtime_error {
  public:
    explicit ERfbDecodeError(const std::string& sReason) : std::runtime_error(sReason) {}
};
