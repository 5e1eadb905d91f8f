#pragma once

#include <cstddef>

// Zeroes memory that held a secret, in a way the compiler may not drop as a
// dead store.
void WipeSecret(void* pData, size_t iCount);

// Fills pData with iCount bytes from the kernel's random source
// (getrandom). Raises std::runtime_error when the source fails.
void FillRandom(void* pData, size_t iCount);
