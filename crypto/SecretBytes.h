#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Zeroes memory that held a secret, in a way the compiler may not drop as a
// dead store.
void WipeSecret(void* pData, size_t iCount);

// Fills pData with iCount bytes from the kernel's random source
// (getrandom). Raises std::runtime_error when the source fails.
void FillRandom(void* pData, size_t iCount);

// Fixed-size bytes that hold a secret (a login field, a key, a random),
// zeroed however the scope is left.
template <size_t N> struct TSecretBytes : std::array<uint8_t, N> {
    TSecretBytes() : std::array<uint8_t, N>{} {}
    ~TSecretBytes() { WipeSecret(this->data(), N); }
    TSecretBytes(const TSecretBytes&) = delete;
    TSecretBytes& operator=(const TSecretBytes&) = delete;
};
