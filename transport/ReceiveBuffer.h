#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Bytes received and not yet consumed, at [head, tail) of one growing block.
// New bytes are written straight after the tail (ReserveTail, then Commit);
// unconsumed bytes move to the front only when the tail runs out of room, so
// each byte moves rarely. The accessors are inline: decoders read through
// them for nearly every pixel.
class TReceiveBuffer {
  public:
    size_t Available() const { return FTail - FHead; }
    bool Empty() const { return FTail == FHead; }
    const uint8_t* Data() const { return FBlock.get() + FHead; }

    void Consume(size_t iCount) {
        FHead += iCount;
        if (FHead == FTail)
            FHead = FTail = 0;
    }
    // Copies the first iCount (<= Available) bytes to pDest and consumes them.
    void Take(uint8_t* pDest, size_t iCount) {
        if (iCount == 0)
            return;
        std::memcpy(pDest, Data(), iCount);
        Consume(iCount);
    }
    void Clear() { FHead = FTail = 0; }
    // Puts iCount bytes in front of the unconsumed ones, to be read first.
    void Prepend(const uint8_t* pData, size_t iCount);

    // Room for iCount more bytes after the tail; Commit then counts the ones
    // written there.
    uint8_t* ReserveTail(size_t iCount);
    void Commit(size_t iCount) { FTail += iCount; }

  private:
    std::unique_ptr<uint8_t[]> FBlock;
    size_t FCapacity = 0;
    size_t FHead = 0;
    size_t FTail = 0;
};
