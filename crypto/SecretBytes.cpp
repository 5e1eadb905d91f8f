/*
 * Secrets are erased through volatile writes, and random buffers are filled by repeated kernel
 * calls.
 */
#include "crypto/SecretBytes.h"

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <sys/random.h>

void WipeSecret(void* pData, size_t iCount) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(pData);
    while (iCount-- > 0)
        *p++ = 0;
}

void FillRandom(void* pData, size_t iCount) {
    uint8_t* p = static_cast<uint8_t*>(pData);
    while (iCount > 0) {
        const ssize_t iGot = getrandom(p, iCount, 0);
        if (iGot < 0) {
            // A signal interrupted the call before any bytes arrived, so the same request is
            // repeated with pointer and count unchanged.
            if (errno == EINTR)
                continue;
            throw std::runtime_error("The system's random source failed (errno " + std::to_string(errno) +
                                     ")");
        }
        // getrandom may deliver fewer bytes than requested; the loop asks for the rest.
        p += iGot;
        iCount -= size_t(iGot);
    }
}
