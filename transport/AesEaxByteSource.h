#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/AesEax.h"
#include "transport/ByteSource.h"
#include "transport/TCPErrors.h"

// The AES-EAX framing of the RSA-AES security types over an open connection,
// with the receive and send semantics of TByteSource. Each message is a U16
// (big-endian) plaintext length, the ciphertext and a 16-byte tag; the two
// length bytes are authenticated with it. Each direction has its own key and
// a 16-byte nonce that starts at zero and counts up by one (little-endian)
// after every message.
//
// Receiving keeps at most one partial message and the plaintext of those
// already checked (bounded by kReadAhead); nothing of a message is handed out
// before its tag has been checked; an empty message is checked like any
// other and yields nothing. A message that fails its tag ends the
// stream: the waiting receive that meets it raises ETCPProtocolError, and
// PeerClosed holds from then on. Writes go out in messages of at most
// kMaxMessage bytes.
//
// One thread may receive while another sends: the two directions share no
// state but the connection underneath, which allows the same.
class TAesEaxByteSource final : public TByteSource {
  public:
    static constexpr size_t kHeaderSize = 2;
    static constexpr size_t kMaxMessage = 8192;
    static constexpr size_t kMaxReceivedMessage = 65535;
    static constexpr size_t kMaxFrame = kHeaderSize + kMaxReceivedMessage + TAesEax::kTagSize;
    // Bytes of the connection read at once and held for decoding.
    static constexpr size_t kReadAhead = size_t(128) << 10;

    // Takes over Inner, which must be open. pSendKey encrypts what we send,
    // pReceiveKey checks and decrypts what arrives; iKeySize is 16 or 32
    // bytes. The caller wipes its copies of the keys. pReceived holds bytes
    // that arrived before the framing was installed: the start of the framed
    // stream (at most kReadAhead of them, else ETCPProtocolError).
    TAesEaxByteSource(std::unique_ptr<TByteSource> Inner, const uint8_t* pSendKey, const uint8_t* pReceiveKey,
                      size_t iKeySize, const uint8_t* pReceived = nullptr, size_t iReceived = 0);
    ~TAesEaxByteSource() override;
    TAesEaxByteSource(const TAesEaxByteSource&) = delete;
    TAesEaxByteSource& operator=(const TAesEaxByteSource&) = delete;

    // Whether bytes of the peer are held: plaintext not yet handed out, or
    // a message (or its start) not yet decoded.
    bool Holding() const;
    // Gives the connection back with the framing taken off. Raises
    // ETCPProtocolError while Holding (those bytes would be lost or taken
    // for plaintext). The object is unusable afterwards.
    std::unique_ptr<TByteSource> Release();

    size_t ReceiveNow(uint8_t* pDest, size_t iMax) override;
    size_t ReceiveWaiting(uint8_t* pDest, size_t iMax, int iTimeoutMS) override;
    void Send(const uint8_t* pData, size_t iCount, int iTimeoutMS) override;
    void Close() override;
    void Shutdown() override;
    bool IsOpen() const override;
    bool PeerClosed() const override { return FEnded.load(); }

  private:
    size_t Receive(uint8_t* pDest, size_t iMax, bool bWait, int iTimeoutMS);
    // Hands out held plaintext and decodes complete messages, up to iMax
    // bytes; never reads the connection.
    size_t HandOut(uint8_t* pDest, size_t iMax);
    // Decodes the message at the start of the undecoded bytes when it is
    // complete; false when it is not. Raises on a failed tag.
    bool DecodeOne();
    // Ends the stream with a reason and raises it.
    [[noreturn]] void Fail(const std::string& sReason);

    std::unique_ptr<TByteSource> FInner;

    // The receiving side. In FIn: [FPlainPos, FPlainEnd) plaintext to hand
    // out, [FRawPos, FRawEnd) bytes of the connection not yet decoded.
    TAesEax FReceiveCipher;
    uint8_t FReceiveNonce[TAesEax::kNonceSize] = {};
    std::vector<uint8_t> FIn;
    size_t FPlainPos = 0;
    size_t FPlainEnd = 0;
    size_t FRawPos = 0;
    size_t FRawEnd = 0;
    // Set when a message failed its tag, or the connection ended inside one
    // (FFailureIsCut), for the next waiting receive to raise.
    std::string FFailure;
    bool FFailureIsCut = false;
    std::atomic<bool> FEnded{false};

    // The sending side.
    TAesEax FSendCipher;
    uint8_t FSendNonce[TAesEax::kNonceSize] = {};
    std::vector<uint8_t> FOut;
    // A send failed part way: the peer's count of messages is lost.
    bool FSendBroken = false;
};
