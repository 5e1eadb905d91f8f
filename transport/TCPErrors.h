#pragma once

#include <stdexcept>
#include <string>

// Errors of the transport. The protocol engine lets them travel up to its
// public operations, which catch them and report failure.
class ETCPError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// Name not resolved, connection refused, connect timed out, empty host, port 0.
class ETCPConnectError : public ETCPError {
  public:
    // What went wrong, for a message in plain words.
    enum class TCause { Other, HostNotFound, Refused, TimedOut };
    explicit ETCPConnectError(const std::string& sWhat, TCause Cause = TCause::Other)
        : ETCPError(sWhat), FCause(Cause) {}
    TCause Cause() const { return FCause; }

  private:
    TCause FCause;
};
// A read waited longer than the read timeout for its bytes.
class ETCPReadTimeout : public ETCPError {
  public:
    using ETCPError::ETCPError;
};
// The peer closed the connection, or a read or write found it closed.
class ETCPConnClosed : public ETCPError {
  public:
    using ETCPError::ETCPError;
};
// A wait given up because the owner of the connection cancelled the attempt.
class ETCPCancelled : public ETCPError {
  public:
    using ETCPError::ETCPError;
};
// A line longer than the longest accepted line, or another protocol-level misuse.
class ETCPProtocolError : public ETCPError {
  public:
    using ETCPError::ETCPError;
};
