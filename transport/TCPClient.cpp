// The receive buffer over a connection: chunks of at most kChunkSize bytes
// move from the connection into the buffer, waiting for them only when a
// read needs them.
#include "transport/TCPClient.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "transport/AesEaxByteSource.h"
#include "transport/BackgroundIO.h"
#include "transport/ByteOrder.h"
#include "transport/ReceiveBuffer.h"
#include "transport/SocketByteSource.h"

namespace {

constexpr int kCancelSliceMS = 20;

// Largest piece TakeArrived moves at once.
constexpr size_t kArrivedChunk = size_t(256) << 10;

// A byte vector that is appended to in steps of this size, so that a huge
// count announced by a peer costs memory only as its bytes really arrive.
constexpr size_t kAppendStep = size_t(1) << 20;

} // namespace

// The connection (none before the first connect) and the receive buffer.
struct TTCPClient::TIOHandler {
    TConnector Connector;
    std::unique_ptr<TByteSource> Source;
    // Set while the connection's I/O runs in the background; stopped before
    // the source closes.
    std::unique_ptr<TBackgroundIO> Background;
    std::string sEndReason;
    bool bWriteFailed = false;
    int iReadTimeoutMS = 0;
    TReceiveBuffer Buffer;
    // The owning client's cancel flag (TTCPClient::SetCancelFlag).
    const std::shared_ptr<const std::atomic<bool>>* const pCancel;

    explicit TIOHandler(const std::shared_ptr<const std::atomic<bool>>* pCancelFlag) : pCancel(pCancelFlag) {}

    bool IsOpen() const { return Source && Source->IsOpen(); }

    bool PeerClosed() const { return Background ? Background->Finished() : Source->PeerClosed(); }

    void Close() {
        StopBackground();
        if (Source)
            Source->Close();
    }

    void StopBackground() {
        if (!Background)
            return;
        Background->Stop();
        if (sEndReason.empty())
            sEndReason = Background->EndReason();
        bWriteFailed = bWriteFailed || Background->WriteFailed();
        Background.reset();
    }

    bool Cancelled() const { return *pCancel && (*pCancel)->load(); }

    // A wait for bytes from the source, cut into slices when a cancel flag
    // is set so that the flag is seen.
    size_t ReceiveWaiting(uint8_t* pDest, size_t iMax) {
        if (Background)
            return Background->TakeWaiting(pDest, iMax, iReadTimeoutMS);
        if (!*pCancel)
            return Source->ReceiveWaiting(pDest, iMax, iReadTimeoutMS);
        using TClock = std::chrono::steady_clock;
        const auto tStart = TClock::now();
        for (;;) {
            if (Cancelled())
                throw ETCPCancelled("Cancelled");
            int iSlice = kCancelSliceMS;
            if (iReadTimeoutMS > 0) {
                const auto iLeft =
                    iReadTimeoutMS -
                    std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - tStart).count();
                if (iLeft <= 0)
                    throw ETCPReadTimeout("Read timed out after " + std::to_string(iReadTimeoutMS) + " ms");
                iSlice = int(std::min<int64_t>(iSlice, iLeft));
            }
            try {
                return Source->ReceiveWaiting(pDest, iMax, iSlice);
            } catch (const ETCPReadTimeout&) {
                // the end of a slice: look at the flag and the time again
            }
        }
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
        if (PeerClosed()) {
            if (bWait)
                throw ETCPConnClosed(Background && !Background->EndReason().empty()
                                         ? Background->EndReason()
                                         : std::string("Connection closed by the peer"));
            return 0;
        }
        if (!bWait)
            return Background ? Background->Take(pDest, iMax) : Source->ReceiveNow(pDest, iMax);
        return ReceiveWaiting(pDest, iMax);
    }

    // Moves one chunk into the receive buffer; see Receive for bWait.
    size_t Fill(bool bWait, size_t iMax = kChunkSize) {
        uint8_t* pTail = Buffer.ReserveTail(iMax);
        const size_t iCount = Receive(pTail, iMax, bWait);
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
        FIOHandler = std::make_unique<TIOHandler>(&FCancel);
    TIOHandler& Handler = *FIOHandler;
    // A new connection never sees bytes or settings of an earlier one.
    Handler.Close();
    Handler.Source.reset();
    Handler.Buffer.Clear();
    Handler.iReadTimeoutMS = 0;
    Handler.sEndReason.clear();
    Handler.bWriteFailed = false;
    if (!Handler.Connector) {
        Handler.Source = TSocketByteSource::Connect(Host, Port, ConnectTimeoutMS, FCancel);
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
    try {
        FIOHandler->Fill(false);
    } catch (const std::exception&) {
        return false;
    }
    return IsOpen();
}

bool TTCPClient::IsOpen() const {
    if (!FIOHandler)
        return false;
    const TIOHandler& Handler = *FIOHandler;
    if (Handler.Background && Handler.Background->WriteFailed())
        return false; // nothing more of this connection may be used
    return Handler.IsOpen() && (!Handler.PeerClosed() || !Handler.Buffer.Empty());
}

void TTCPClient::StartBackgroundIO() {
    TIOHandler& Handler = IOHandler();
    if (!Handler.IsOpen())
        throw ETCPConnClosed("Not connected");
    if (!Handler.Background) {
        Handler.Background = std::make_unique<TBackgroundIO>(*Handler.Source, WriteTimeoutMS, FArrivalNotice);
    }
}

void TTCPClient::SetArrivalNotice(TBackgroundIO::TArrivalNotice Notice) {
    FArrivalNotice = std::move(Notice);
    if (FIOHandler && FIOHandler->Background)
        FIOHandler->Background->SetArrivalNotice(FArrivalNotice);
}

bool TTCPClient::BackgroundIO() const {
    return FIOHandler && FIOHandler->Background;
}

std::string TTCPClient::EndReason() const {
    if (!FIOHandler)
        return {};
    if (FIOHandler->Background)
        return FIOHandler->Background->EndReason();
    return FIOHandler->sEndReason;
}

bool TTCPClient::WriteFailed() const {
    if (!FIOHandler)
        return false;
    return FIOHandler->Background ? FIOHandler->Background->WriteFailed() : FIOHandler->bWriteFailed;
}

bool TTCPClient::InputBufferIsEmpty() const {
    return InputBufferSize() == 0;
}

size_t TTCPClient::InputBufferSize() const {
    return FIOHandler ? FIOHandler->Buffer.Available() : 0;
}

const uint8_t* TTCPClient::InputBufferData() const {
    return FIOHandler ? FIOHandler->Buffer.Data() : nullptr;
}

void TTCPClient::Consume(size_t iCount) {
    if (iCount > 0)
        IOHandler().Buffer.Consume(iCount);
}

size_t TTCPClient::TakeArrived(size_t iMaxBuffered) {
    if (!FIOHandler)
        return 0;
    TIOHandler& Handler = *FIOHandler;
    size_t iMoved = 0;
    while (Handler.Buffer.Available() < iMaxBuffered) {
        size_t iCount = 0;
        try {
            // Large pieces: this is how bulk data comes in, and every receive
            // is a system call.
            iCount = Handler.Fill(false, std::min(kArrivedChunk, iMaxBuffered - Handler.Buffer.Available()));
        } catch (const std::exception&) {
            break; // the connection test and the reads report it
        }
        if (iCount == 0)
            break;
        iMoved += iCount;
    }
    return iMoved;
}

size_t TTCPClient::ReceiveArrived(uint8_t* pDest, size_t iMax) {
    if (!FIOHandler || iMax == 0)
        return 0;
    TIOHandler& Handler = *FIOHandler;
    size_t iDone = std::min(iMax, Handler.Buffer.Available());
    Handler.Buffer.Take(pDest, iDone);
    while (iDone < iMax) {
        size_t iCount = 0;
        try {
            iCount = Handler.Receive(pDest + iDone, iMax - iDone, false);
        } catch (const std::exception&) {
            break; // the connection test and the reads report it
        }
        if (iCount == 0)
            break;
        iDone += iCount;
    }
    return iDone;
}

void TTCPClient::PutBack(const uint8_t* pData, size_t iCount) {
    if (iCount > 0)
        IOHandler().Buffer.Prepend(pData, iCount);
}

bool TTCPClient::InputFinished() const {
    if (!FIOHandler || !FIOHandler->IsOpen())
        return true;
    return FIOHandler->PeerClosed() || (FIOHandler->Background && FIOHandler->Background->WriteFailed());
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
    if (Handler.Background) {
        Handler.Background->Send(pData, iCount);
        return;
    }
    Handler.Source->Send(pData, iCount, WriteTimeoutMS);
}

void TTCPClient::Write(const std::vector<uint8_t>& vData) {
    Write(vData.data(), vData.size());
}

std::string TTCPClient::StartTLS(TTlsOptions Options) {
    TIOHandler& Handler = IOHandler();
    if (!Handler.IsOpen())
        throw ETCPConnClosed("Not connected");
    if (Handler.Background)
        throw ETCPProtocolError("TLS cannot start while the connection runs in the background");
    if (!Handler.Buffer.Empty())
        throw ETCPProtocolError("The server sent data before the TLS handshake");
    auto Tls = std::make_unique<TTlsByteSource>(std::move(Handler.Source), std::move(Options));
    TTlsByteSource& Session = *Tls;
    // Installed before the handshake, so a failed one is closed like any
    // other connection.
    Handler.Source = std::move(Tls);
    Session.Handshake(Handler.iReadTimeoutMS, FCancel);
    return Session.Description();
}

void TTCPClient::StartAesEax(const uint8_t* pSendKey, const uint8_t* pReceiveKey, size_t iKeySize) {
    TIOHandler& Handler = IOHandler();
    if (!Handler.IsOpen())
        throw ETCPConnClosed("Not connected");
    if (Handler.Background)
        throw ETCPProtocolError("Encryption cannot start while the connection runs in the background");
    // Checked before the connection is handed over, so that a refusal
    // leaves it as it was.
    if (iKeySize != 16 && iKeySize != 32)
        throw ETCPProtocolError("AES-EAX takes a key of 16 or 32 bytes");
    if (Handler.Buffer.Available() > TAesEaxByteSource::kReadAhead)
        throw ETCPProtocolError("Too many bytes arrived ahead of the encryption");
    auto Framed =
        std::make_unique<TAesEaxByteSource>(std::move(Handler.Source), pSendKey, pReceiveKey, iKeySize,
                                            Handler.Buffer.Data(), Handler.Buffer.Available());
    Handler.Buffer.Clear();
    Handler.Source = std::move(Framed);
}

void TTCPClient::StopAesEax() {
    TIOHandler& Handler = IOHandler();
    auto* pFramed = dynamic_cast<TAesEaxByteSource*>(Handler.Source.get());
    if (!pFramed)
        throw ETCPProtocolError("The connection is not encrypted");
    if (Handler.Background)
        throw ETCPProtocolError("Encryption cannot end while the connection runs in the background");
    if (!Handler.Buffer.Empty() || pFramed->Holding())
        throw ETCPProtocolError("The server sent more than expected before the encryption ends");
    Handler.Source = pFramed->Release();
}

void TTCPClient::ConnectThrough(TConnector Connector) {
    if (!FIOHandler)
        FIOHandler = std::make_unique<TIOHandler>(&FCancel);
    FIOHandler->Connector = std::move(Connector);
}

const TTCPClient::TConnector& TTCPClient::Connector() const {
    static const TConnector NoConnector;
    return FIOHandler ? FIOHandler->Connector : NoConnector;
}
