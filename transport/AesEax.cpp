// EAX through nettle's generic functions, with the block cipher handed in as
// a function of nettle's own type, so that AES-128 and AES-256 share one way.
#include "transport/AesEax.h"

#include <cstring>
#include <stdexcept>

#include <nettle/aes.h>
#include <nettle/eax.h>
#include <nettle/memops.h>

namespace {

// Gives nettle's AES-128 and AES-256 block functions one common signature, and runs EAX over
// whichever of them the key length selected. The constructor expands the key and derives the EAX
// key material once. Seal and Open only read that shared state and build a fresh context per
// message, always in the order nonce, header, message, digest.
void EncryptBlocks128(const void* pCipher, size_t iLength, uint8_t* pDest, const uint8_t* pSrc) {
    aes128_encrypt(static_cast<const aes128_ctx*>(pCipher), iLength, pDest, pSrc);
}

void EncryptBlocks256(const void* pCipher, size_t iLength, uint8_t* pDest, const uint8_t* pSrc) {
    aes256_encrypt(static_cast<const aes256_ctx*>(pCipher), iLength, pDest, pSrc);
}

} // namespace

// pCipher points at one of the schedules inside this same struct, so a copied or moved TKeys would
// still refer to the old object.
struct TAesEax::TKeys {
    eax_key Key;
    aes128_ctx Aes128;
    aes256_ctx Aes256;
    nettle_cipher_func* pEncrypt = nullptr;
    const void* pCipher = nullptr;
};

TAesEax::TAesEax(const uint8_t* pKey, size_t iKeySize)
    : FKeys(std::make_unique<TKeys>()), FKeySize(iKeySize) {
    TKeys& K = *FKeys;
    if (iKeySize == AES128_KEY_SIZE) {
        aes128_set_encrypt_key(&K.Aes128, pKey);
        K.pEncrypt = EncryptBlocks128;
        K.pCipher = &K.Aes128;
    } else if (iKeySize == AES256_KEY_SIZE) {
        aes256_set_encrypt_key(&K.Aes256, pKey);
        K.pEncrypt = EncryptBlocks256;
        K.pCipher = &K.Aes256;
    } else {
        throw std::invalid_argument("AES-EAX takes a key of 16 or 32 bytes");
    }
    // Has to come after the branches above: deriving the EAX key already encrypts blocks through
    // pEncrypt and pCipher.
    eax_set_key(&K.Key, K.pCipher, K.pEncrypt);
}

TAesEax::~TAesEax() {
    // The destructor body runs before FKeys is freed, so the memory is still valid here.
    explicit_bzero(FKeys.get(), sizeof(TKeys));
}

void TAesEax::Seal(const uint8_t* pNonce, const uint8_t* pHeader, size_t iHeaderCount, const uint8_t* pIn,
                   uint8_t* pOut, size_t iCount, uint8_t* pTag) const {
    const TKeys& K = *FKeys;
    eax_ctx Context;
    eax_set_nonce(&Context, &K.Key, K.pCipher, K.pEncrypt, kNonceSize, pNonce);
    eax_update(&Context, &K.Key, K.pCipher, K.pEncrypt, iHeaderCount, pHeader);
    eax_encrypt(&Context, &K.Key, K.pCipher, K.pEncrypt, iCount, pOut, pIn);
    eax_digest(&Context, &K.Key, K.pCipher, K.pEncrypt, kTagSize, pTag);
    explicit_bzero(&Context, sizeof Context);
}

bool TAesEax::Open(const uint8_t* pNonce, const uint8_t* pHeader, size_t iHeaderCount, const uint8_t* pIn,
                   uint8_t* pOut, size_t iCount, const uint8_t* pTag) const {
    const TKeys& K = *FKeys;
    eax_ctx Context;
    eax_set_nonce(&Context, &K.Key, K.pCipher, K.pEncrypt, kNonceSize, pNonce);
    eax_update(&Context, &K.Key, K.pCipher, K.pEncrypt, iHeaderCount, pHeader);
    eax_decrypt(&Context, &K.Key, K.pCipher, K.pEncrypt, iCount, pOut, pIn);
    uint8_t Tag[kTagSize];
    eax_digest(&Context, &K.Key, K.pCipher, K.pEncrypt, kTagSize, Tag);
    explicit_bzero(&Context, sizeof Context);
    if (memeql_sec(Tag, pTag, kTagSize))
        return true;
    // The plaintext was written before the tag could be compared. When pIn and pOut are the same
    // buffer the ciphertext is gone as well, so a failed message cannot be opened a second time.
    explicit_bzero(pOut, iCount);
    return false;
}
