#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "transport/TCPClient.h"

// A server in memory for TTCPClient, so that tests, the fuzzer and the
// benchmarks run the engine without a socket: the server's stream is a byte
// vector that can be appended to later, and what the client writes is
// dropped.
//
// Every connection made to the peer reads its stream from where the last
// one left off. The stream stays open until Close; a read that needs bytes
// the peer does not have raises ETCPReadTimeout at once, since none can
// arrive while the read waits. Once the peer is closed and every byte is
// read, the connection counts as closed by the peer.
class TMemoryPeer : public std::enable_shared_from_this<TMemoryPeer> {
  public:
    explicit TMemoryPeer(std::vector<uint8_t> vBytes) : FBytes(std::move(vBytes)) {}

    // Replaces the stream with vBytes and opens the peer again; a live
    // connection goes on with the new stream.
    void Restart(std::vector<uint8_t> vBytes);
    void Append(const uint8_t* pData, size_t iCount);
    void Close() { FClosed = true; }

    // A new connection to this peer.
    std::unique_ptr<TByteSource> Accept();

  private:
    class TConnection;

    std::vector<uint8_t> FBytes; // the stream is FBytes from FPos on
    size_t FPos = 0;
    bool FClosed = false;
    // Counts the streams played, so a connection notices a restart.
    uint64_t FStream = 1;
};

// Makes every Connect of Client, until its FreeIOHandler, connect to a
// memory peer whose stream is vBytes instead of opening a socket (Host and
// Port must still be named). When Client already has a memory peer, that
// peer restarts with vBytes instead.
TMemoryPeer& AttachMemoryPeer(TTCPClient& Client, std::vector<uint8_t> vBytes);
// Appends to the stream of Client's memory peer; raises ETCPError when there
// is none.
void AppendMemoryPeer(TTCPClient& Client, const uint8_t* pData, size_t iCount);
// Closes Client's memory peer; nothing happens when there is none.
void CloseMemoryPeer(TTCPClient& Client);
