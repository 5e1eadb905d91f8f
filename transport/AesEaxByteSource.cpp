// The AES-EAX framing: messages are decoded in place in one read-ahead
// buffer, so a received byte is copied once, to the reader.
#include "transport/AesEaxByteSource.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "transport/ByteOrder.h"

namespace {

using TClock = std::chrono::steady_clock;

// Carries a byte stream over an inner source as frames of a big-endian 16-bit length, ciphertext
// and tag. Received bytes collect in FIn, where FRawPos to FRawEnd is still undecoded and
// FPlainPos to FPlainEnd is decoded but unread. Each direction has its own key and a nonce that
// advances once per message, so frames must be opened in the order they were sealed. A broken
// stream is remembered in FFailure and reported after the good bytes before it are handed out.
const char* const kCutText = "The connection ended in the middle of an encrypted message";

constexpr size_t kFrameOverhead = TAesEaxByteSource::kHeaderSize + TAesEax::kTagSize;
// Messages sealed before one write to the connection.
constexpr size_t kSendBatch = 8 * (TAesEaxByteSource::kMaxMessage + kFrameOverhead);

// The next message's nonce: a little-endian counter over all 16 bytes.
void CountUp(uint8_t (&Nonce)[TAesEax::kNonceSize]) {
    // Goes on to the next byte only on a carry: FF 00 00 becomes 00 01 00.
    for (uint8_t& iByte : Nonce)
        if (++iByte != 0)
            break;
}

} // namespace

// pReceived holds encrypted bytes the caller has already read from the connection; they become the
// first raw input, ahead of anything Inner delivers.
TAesEaxByteSource::TAesEaxByteSource(std::unique_ptr<TByteSource> Inner, const uint8_t* pSendKey,
                                     const uint8_t* pReceiveKey, size_t iKeySize, const uint8_t* pReceived,
                                     size_t iReceived)
    : FInner(std::move(Inner)), FReceiveCipher(pReceiveKey, iKeySize), FIn(kReadAhead),
      FSendCipher(pSendKey, iKeySize) {
    if (!FInner || !FInner->IsOpen())
        throw ETCPConnClosed("Not connected");
    if (iReceived > kReadAhead)
        throw ETCPProtocolError("Too many bytes arrived ahead of the encryption");
    if (iReceived > 0)
        std::memcpy(FIn.data(), pReceived, iReceived);
    FRawEnd = iReceived;
    // Send never lets a batch grow past kSendBatch, so its resize calls stay within this capacity.
    FOut.reserve(kSendBatch);
}

TAesEaxByteSource::~TAesEaxByteSource() {
    Close();
}

// The start of an incomplete message counts as held too.
bool TAesEaxByteSource::Holding() const {
    return FPlainEnd > FPlainPos || FRawEnd > FRawPos;
}

std::unique_ptr<TByteSource> TAesEaxByteSource::Release() {
    if (Holding())
        throw ETCPProtocolError("Bytes arrived that were not expected before the encryption ends");
    // FInner is null from here on, so IsOpen turns false and Close, also from the destructor,
    // leaves the released connection alone.
    return std::move(FInner);
}

size_t TAesEaxByteSource::ReceiveNow(uint8_t* pDest, size_t iMax) {
    return Receive(pDest, iMax, false, 0);
}

size_t TAesEaxByteSource::ReceiveWaiting(uint8_t* pDest, size_t iMax, int iTimeoutMS) {
    return Receive(pDest, iMax, true, iTimeoutMS);
}

// Alternates between handing out decoded bytes and reading more raw ones until at least one byte
// can be returned. Without bWait, 0 means nothing is available now, and an end or failure is left
// for the next waiting call to throw.
size_t TAesEaxByteSource::Receive(uint8_t* pDest, size_t iMax, bool bWait, int iTimeoutMS) {
    if (!IsOpen()) {
        if (bWait)
            throw ETCPConnClosed("Not connected");
        return 0;
    }
    if (FEnded) {
        if (bWait)
            throw ETCPConnClosed(FFailure.empty() ? std::string("Connection closed by the peer") : FFailure);
        return 0;
    }
    const TClock::time_point tStart = TClock::now();
    for (;;) {
        const size_t iDone = HandOut(pDest, iMax);
        if (iDone > 0)
            return iDone;
        if (!FFailure.empty()) {
            // Told by the waiting receive, which the reader's error path sees
            // (one that does not wait would only report an end).
            if (!bWait)
                return 0;
            // Later waiting calls stop at the FEnded check and repeat this text as ETCPConnClosed,
            // even if the first throw was a protocol error.
            FEnded = true;
            if (FFailureIsCut)
                throw ETCPConnClosed(FFailure);
            throw ETCPProtocolError(FFailure);
        }
        // Nothing whole is held: what is left is the start of a message,
        // moved to the front to make room.
        if (FRawPos > 0) {
            // The plaintext is used up at this point, so its offsets can be reset. With FRawPos
            // 1000 and FRawEnd 1010, the 10 bytes left move to the front and FRawEnd becomes 10.
            std::memmove(FIn.data(), FIn.data() + FRawPos, FRawEnd - FRawPos);
            FRawEnd -= FRawPos;
            FRawPos = FPlainPos = FPlainEnd = 0;
        }
        uint8_t* const pFree = FIn.data() + FRawEnd;
        const size_t iFree = FIn.size() - FRawEnd;
        // Tells an end inside a message, which is a cut, from an end between two messages, which
        // is an ordinary close.
        const bool bPartial = FRawEnd > 0;
        if (!bWait) {
            const size_t iCount = FInner->ReceiveNow(pFree, iFree);
            if (iCount == 0) {
                if (FInner->PeerClosed()) {
                    if (bPartial) {
                        FFailure = kCutText;
                        FFailureIsCut = true;
                    } else {
                        FEnded = true;
                    }
                }
                return 0;
            }
            FRawEnd += iCount;
            continue;
        }
        int iWait = iTimeoutMS;
        if (iTimeoutMS > 0) {
            // The timeout covers the whole call, not each read, since one message may arrive in
            // many pieces. With 5000 ms given and 1800 gone, the next read may wait 3200. Zero or
            // a negative value is passed on unchanged.
            const auto iLeft =
                iTimeoutMS -
                std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - tStart).count();
            if (iLeft <= 0)
                throw ETCPReadTimeout("Read timed out after " + std::to_string(iTimeoutMS) + " ms");
            iWait = int(iLeft);
        }
        try {
            FRawEnd += FInner->ReceiveWaiting(pFree, iFree, iWait);
        } catch (const ETCPConnClosed&) {
            FEnded = true;
            if (!bPartial)
                throw;
            FFailure = kCutText;
            throw ETCPConnClosed(FFailure);
        }
    }
}

// Fills the request from as many messages as are complete. An empty message leaves FPlainPos equal
// to FPlainEnd, and the loop simply decodes the next one.
size_t TAesEaxByteSource::HandOut(uint8_t* pDest, size_t iMax) {
    size_t iDone = 0;
    while (iDone < iMax) {
        if (FPlainPos == FPlainEnd) {
            if (!FFailure.empty() || !DecodeOne())
                break;
            continue;
        }
        const size_t iCount = std::min(iMax - iDone, FPlainEnd - FPlainPos);
        std::memcpy(pDest + iDone, FIn.data() + FPlainPos, iCount);
        FPlainPos += iCount;
        iDone += iCount;
    }
    return iDone;
}

bool TAesEaxByteSource::DecodeOne() {
    const size_t iHeld = FRawEnd - FRawPos;
    if (iHeld < kHeaderSize)
        return false;
    uint8_t* const pFrame = FIn.data() + FRawPos;
    const size_t iLength = RfbBytes::LoadBE16(pFrame);
    // The message stays untouched until its tag is here too: a length of 100 needs 100 +
    // kFrameOverhead bytes held.
    if (iHeld < iLength + kFrameOverhead)
        return false;
    uint8_t* const pBody = pFrame + kHeaderSize;
    if (!FReceiveCipher.Open(FReceiveNonce, pFrame, kHeaderSize, pBody, pBody, iLength, pBody + iLength)) {
        FFailure = "An encrypted message failed its integrity check (AES-EAX tag): it was altered on its "
                   "way, or the two sides do not share the keys";
        FRawPos = FRawEnd; // nothing after it can be trusted either
        return false;
    }
    // Advances only after a message has opened, in step with the peer's count of sealed messages.
    CountUp(FReceiveNonce);
    FPlainPos = FRawPos + kHeaderSize;
    FPlainEnd = FPlainPos + iLength;
    FRawPos += iLength + kFrameOverhead;
    return true;
}

void TAesEaxByteSource::Send(const uint8_t* pData, size_t iCount, int iTimeoutMS) {
    if (!IsOpen())
        throw ETCPConnClosed("Not connected");
    if (FSendBroken)
        throw ETCPConnClosed("Connection broken: an encrypted message went out only in part");
    while (iCount > 0) {
        FOut.clear();
        // Requires room for a full-sized message even if the next piece is shorter. Sending
        // kMaxMessage + 1 bytes gives two frames, the second with one byte, in a single write.
        while (iCount > 0 && FOut.size() + kMaxMessage + kFrameOverhead <= kSendBatch) {
            const size_t iPiece = std::min(iCount, kMaxMessage);
            const size_t iAt = FOut.size();
            FOut.resize(iAt + iPiece + kFrameOverhead);
            uint8_t* const pFrame = FOut.data() + iAt;
            RfbBytes::StoreBE16(pFrame, uint16_t(iPiece));
            // The length field goes in as the EAX header: it travels readable, but the tag covers
            // it.
            FSendCipher.Seal(FSendNonce, pFrame, kHeaderSize, pData, pFrame + kHeaderSize, iPiece,
                             pFrame + kHeaderSize + iPiece);
            CountUp(FSendNonce);
            pData += iPiece;
            iCount -= iPiece;
        }
        try {
            FInner->Send(FOut.data(), FOut.size(), iTimeoutMS);
        } catch (...) {
            // Part of the batch may already be out and the nonces have moved on, so the peer could
            // not follow a resend; every later Send is refused.
            FSendBroken = true;
            throw;
        }
    }
}

void TAesEaxByteSource::Close() {
    if (FInner)
        FInner->Close();
}

void TAesEaxByteSource::Shutdown() {
    if (FInner)
        FInner->Shutdown();
}

bool TAesEaxByteSource::IsOpen() const {
    return FInner && FInner->IsOpen();
}
