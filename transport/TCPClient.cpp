// The receive buffer over a connection: chunks of at most kChunkSize bytes
// move from the connection into the buffer, waiting for them only when a
// read needs them.
#include "transport/TCPClient.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "transport/ByteOrder.h"
#include "transport/ReceiveBuffer.h"
#include "transport/SocketByteSource.h"

namespace {

// A byte vector that is appended to in steps of this size, so that a huge
// count announced by a peer costs memory only as its bytes really arrive.
constexpr size_t kAppendStep = size_t(1) << 20;

} // namespace

// The connection (none before the first connect) and the receive buffer.
struct TTCPClient::TIOHandler {
    TConnector Connector;
    std::unique_ptr<TByteSource> Source;
    int iReadTimeoutMS = 0;
    TReceiveBuffer Buffer;

    bool IsOpen() const { return Source && Source->IsOpen(); }

    void Close() {
        if (Source)
            Source->Close();
    }

    // Takes one chunk of at most iMax bytes from the connection into pDest.
    // With bWait it waits up to the read timeout and returns at least one
    // byte or raises; without, it returns 0 when nothing has arrived or the
    // connection is over.
    size_t Receive(uint8_t* pDest, size_t iMax, bool bWait) {
        if (!IsOpen()) {
            if (bWait)
                throw ETCPConnClosed("Not connected");
            return 0;
        }
        if (Source->PeerClosed()) {
            if (bWait)
                throw ETCPConnClosed("Connection closed by the peer");
            return 0;
        }
        return bWait ? Source->ReceiveWaiting(pDest, iMax, iReadTimeoutMS) : Source->ReceiveNow(pDest, iMax);
    }

    // Moves one chunk into the receive buffer; see Receive for bWait.
    size_t Fill(bool bWait) {
        uint8_t* pTail = Buffer.ReserveTail(kChunkSize);
        const size_t iCount = Receive(pTail, kChunkSize, bWait);
        Buffer.Commit(iCount);
        return iCount;
    }

    // Fills chunk by chunk until the buffer holds at least iCount bytes.
    void Need(size_t iCount) {
        while (Buffer.Available() < iCount)
            Fill(true);
    }
};

TTCPClient::TTCPClient() = default;

TTCPClient::~TTCPClient() {
    FreeIOHandler();
}

TTCPClient::TIOHandler& TTCPClient::IOHandler() const {
    if (!FIOHandler)
        throw ETCPError("Not connected: no I/O handler");
    return *FIOHandler;
}

void TTCPClient::Connect() {
    if (Host.empty())
        throw ETCPConnectError("No host to connect to");
    if (Port == 0)
        throw ETCPConnectError("No port to connect to");
    if (!FIOHandler)
        FIOHandler = std::make_unique<TIOHandler>();
    TIOHandler& Handler = *FIOHandler;
    // A new connection never sees bytes or settings of an earlier one.
    Handler.Close();
    Handler.Source.reset();
    Handler.Buffer.Clear();
    Handler.iReadTimeoutMS = 0;
    if (!Handler.Connector) {
        Handler.Source = TSocketByteSource::Connect(Host, Port, ConnectTimeoutMS);
        return;
    }
    std::unique_ptr<TByteSource> Source = Handler.Connector(Host, Port);
    if (!Source || !Source->IsOpen())
        throw ETCPConnectError("The connector made no open connection");
    Handler.Source = std::move(Source);
}

void TTCPClient::Disconnect() {
    if (!FIOHandler || !FIOHandler->IsOpen())
        return;
    FIOHandler->Close();
    if (OnDisconnected)
        OnDisconnected();
}

bool TTCPClient::HasIOHandler() const {
    return FIOHandler != nullptr;
}

void TTCPClient::CloseIOHandler() {
    IOHandler().Close();
}

void TTCPClient::FreeIOHandler() {
    FIOHandler.reset();
}

bool TTCPClient::Connected() {
    if (!FIOHandler)
        return false;
    TIOHandler& Handler = *FIOHandler;
    try {
        Handler.Fill(false);
    } catch (const std::exception&) {
        return false;
    }
    return Handler.IsOpen() && (!Handler.Source->PeerClosed() || !Handler.Buffer.Empty());
}

bool TTCPClient::InputBufferIsEmpty() const {
    return InputBufferSize() == 0;
}

size_t TTCPClient::InputBufferSize() const {
    return FIOHandler ? FIOHandler->Buffer.Available() : 0;
}

int TTCPClient::ReadTimeoutMS() const {
    return FIOHandler ? FIOHandler->iReadTimeoutMS : 0;
}

void TTCPClient::SetReadTimeoutMS(int iMS) {
    IOHandler().iReadTimeoutMS = iMS;
}

std::string TTCPClient::ReadLn() {
    TIOHandler& Handler = IOHandler();
    size_t iScanned = 0;
    for (;;) {
        const size_t iLimit = std::min(Handler.Buffer.Available(), kMaxLineLength);
        const void* pFound = iLimit > iScanned
                                 ? std::memchr(Handler.Buffer.Data() + iScanned, '\n', iLimit - iScanned)
                                 : nullptr;
        if (pFound) {
            const size_t iLength = size_t(static_cast<const uint8_t*>(pFound) - Handler.Buffer.Data());
            std::string sLine(reinterpret_cast<const char*>(Handler.Buffer.Data()), iLength);
            if (!sLine.empty() && sLine.back() == '\r')
                sLine.pop_back();
            Handler.Buffer.Consume(iLength + 1);
            return sLine;
        }
        iScanned = iLimit;
        if (iLimit >= kMaxLineLength)
            throw ETCPProtocolError("No line feed within " + std::to_string(kMaxLineLength) + " bytes");
        Handler.Fill(true);
    }
}

// The small readers take their bytes straight from the buffer when it holds
// them, since decoders call them for nearly every pixel.
uint8_t TTCPClient::ReadByte() {
    TIOHandler& Handler = IOHandler();
    Handler.Need(1);
    const uint8_t iByte = *Handler.Buffer.Data();
    Handler.Buffer.Consume(1);
    return iByte;
}

uint16_t TTCPClient::ReadUInt16() {
    TIOHandler& Handler = IOHandler();
    Handler.Need(2);
    const uint8_t* p = Handler.Buffer.Data();
    const uint16_t iValue = RfbBytes::LoadBE16(p);
    Handler.Buffer.Consume(2);
    return iValue;
}

uint32_t TTCPClient::ReadUInt32() {
    TIOHandler& Handler = IOHandler();
    Handler.Need(4);
    const uint8_t* p = Handler.Buffer.Data();
    const uint32_t iValue = RfbBytes::LoadBE32(p);
    Handler.Buffer.Consume(4);
    return iValue;
}

void TTCPClient::ReadBytes(uint8_t* pDest, size_t iCount) {
    if (iCount == 0)
        return;
    TIOHandler& Handler = IOHandler();
    if (Handler.Buffer.Available() >= iCount) {
        Handler.Buffer.Take(pDest, iCount);
        return;
    }
    if (iCount - Handler.Buffer.Available() >= kChunkSize) {
        // A large read: whole chunks go straight into the destination, which
        // is the same as moving each into the buffer and consuming it at
        // once; only the tail passes through the buffer.
        size_t iDone = Handler.Buffer.Available();
        Handler.Buffer.Take(pDest, iDone);
        while (iCount - iDone >= kChunkSize)
            iDone += Handler.Receive(pDest + iDone, kChunkSize, true);
        pDest += iDone;
        iCount -= iDone;
        if (iCount == 0)
            return;
    }
    Handler.Need(iCount);
    Handler.Buffer.Take(pDest, iCount);
}

void TTCPClient::ReadBytes(std::vector<uint8_t>& vDest, size_t iCount) {
    const size_t iOldSize = vDest.size();
    try {
        while (iCount > 0) {
            const size_t iStep = std::min(iCount, kAppendStep);
            const size_t iAt = vDest.size();
            vDest.resize(iAt + iStep);
            ReadBytes(vDest.data() + iAt, iStep);
            iCount -= iStep;
        }
    } catch (...) {
        vDest.resize(iOldSize);
        throw;
    }
}

void TTCPClient::Skip(uint64_t iCount) {
    if (iCount == 0)
        return;
    TIOHandler& Handler = IOHandler();
    while (iCount > 0) {
        if (Handler.Buffer.Available() == 0)
            Handler.Fill(true);
        const size_t iStep = size_t(std::min<uint64_t>(iCount, Handler.Buffer.Available()));
        Handler.Buffer.Consume(iStep);
        iCount -= iStep;
    }
}

void TTCPClient::Write(const uint8_t* pData, size_t iCount) {
    TIOHandler& Handler = IOHandler();
    if (iCount == 0)
        return;
    if (!Handler.IsOpen())
        throw ETCPConnClosed("Not connected");
    Handler.Source->Send(pData, iCount, WriteTimeoutMS);
}

void TTCPClient::Write(const std::vector<uint8_t>& vData) {
    Write(vData.data(), vData.size());
}

void TTCPClient::ConnectThrough(TConnector Connector) {
    if (!FIOHandler)
        FIOHandler = std::make_unique<TIOHandler>();
    FIOHandler->Connector = std::move(Connector);
}

const TTCPClient::TConnector& TTCPClient::Connector() const {
    static const TConnector NoConnector;
    return FIOHandler ? FIOHandler->Connector : NoConnector;
}
