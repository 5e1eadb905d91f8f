#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// AES in EAX mode (nettle) with one key, 128 or 256 bits, and 16-byte tags:
// the authenticated encryption of the RSA-AES security types. Each call
// takes its own nonce; keeping nonces apart is the caller's business.
class TAesEax {
  public:
    static constexpr size_t kTagSize = 16;
    static constexpr size_t kNonceSize = 16;

    // iKeySize 16 (AES-128) or 32 (AES-256); anything else raises
    // std::invalid_argument. The key is copied into the expanded schedule;
    // the caller wipes its own copy.
    TAesEax(const uint8_t* pKey, size_t iKeySize);
    // Wipes the key schedule.
    ~TAesEax();
    TAesEax(const TAesEax&) = delete;
    TAesEax& operator=(const TAesEax&) = delete;

    size_t KeySize() const { return FKeySize; }

    // Encrypts iCount bytes of pIn into pOut (the two may be the same) and
    // writes the tag over iHeaderCount bytes of pHeader and the message.
    void Seal(const uint8_t* pNonce, const uint8_t* pHeader, size_t iHeaderCount, const uint8_t* pIn,
              uint8_t* pOut, size_t iCount, uint8_t* pTag) const;
    // Decrypts iCount bytes of pIn into pOut (may be the same) and checks
    // pTag in constant time. False when it does not match: pOut is then
    // zeroed, so that no unauthenticated byte is left for use.
    bool Open(const uint8_t* pNonce, const uint8_t* pHeader, size_t iHeaderCount, const uint8_t* pIn,
              uint8_t* pOut, size_t iCount, const uint8_t* pTag) const;

  private:
    struct TKeys;
    std::unique_ptr<TKeys> FKeys;
    size_t FKeySize;
};
