// POSIX socket transport. (stub: being written)
#include "platform/TCPClient.h"

// Acts as a client that has no connection: state queries return fixed values, closing calls and
// setters do nothing, and connecting, reading or writing throws. Nothing is stored between calls,
// so their order does not change any result.
struct TTCPClient::TIOHandler {};
TTCPClient::TTCPClient() = default;
TTCPClient::~TTCPClient() = default;
void TTCPClient::Connect() { throw ETCPConnectError("not implemented"); }
void TTCPClient::Disconnect() {}
bool TTCPClient::HasIOHandler() const { return false; }
void TTCPClient::CloseIOHandler() {}
void TTCPClient::FreeIOHandler() {}
bool TTCPClient::Connected() { return false; }
bool TTCPClient::InputBufferIsEmpty() const { return true; }
size_t TTCPClient::InputBufferSize() const { return 0; }
int TTCPClient::ReadTimeoutMS() const { return 0; }
// The argument is dropped, so ReadTimeoutMS still returns 0 after a call with 5000.
void TTCPClient::SetReadTimeoutMS(int) {}
std::string TTCPClient::ReadLn() { throw ETCPConnClosed("not implemented"); }
uint8_t TTCPClient::ReadByte() { throw ETCPConnClosed("not implemented"); }
uint16_t TTCPClient::ReadUInt16() { throw ETCPConnClosed("not implemented"); }
uint32_t TTCPClient::ReadUInt32() { throw ETCPConnClosed("not implemented"); }
void TTCPClient::ReadBytes(uint8_t*, size_t) { throw ETCPConnClosed("not implemented"); }
void TTCPClient::ReadBytes(std::vector<uint8_t>&, size_t) { throw ETCPConnClosed("not implemented"); }
// The count is not looked at, so even Skip(0) throws.
void TTCPClient::Skip(uint64_t) { throw ETCPConnClosed("not implemented"); }
void TTCPClient::Write(const uint8_t*, size_t) { throw ETCPConnClosed("not implemented"); }
void TTCPClient::Write(const std::vector<uint8_t>&) { throw ETCPConnClosed("not implemented"); }
// A reference cannot be null, so absence is reported by throwing; HasIOHandler answers the same
// question without an exception.
TTCPClient::TIOHandler& TTCPClient::IOHandler() const { throw ETCPError("no I/O handler"); }
void TTCPClient::SetMemoryPeer(std::vector<uint8_t>) {}
void TTCPClient::AppendMemoryPeer(const uint8_t*, size_t) {}
void TTCPClient::CloseMemoryPeer() {}
