#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Raised by a read that needs bytes which have not arrived yet. It is not a
// failure: the update cycle keeps what it has and reads the same unit again,
// from its start, once more bytes are there.
struct ERfbIncomplete {
    // Bytes the unit needs at least, counted from the reader's start.
    size_t iNeeded = 0;
};

// Raised by a reader of the stream that finds something it will not follow:
// a size beyond what this viewer holds, a count beyond its bounds. The
// update turn fails, with sReason as the connection's failure reason, and
// the unit is not consumed.
struct ERfbRefused {
    std::string sReason;
};

// The decoders' side of the connection: a cursor over the bytes that have
// arrived and are not yet consumed. Reads never wait: one that needs more
// bytes than are there raises ERfbIncomplete and consumes nothing. What the
// reads took is consumed from the transport, and counted as received, only
// once the whole unit (a message, a rectangle, a band of Raw rows, the whole
// pieces of a Hextile or RRE rectangle that have arrived) has been read.
//
// A decoder may therefore be run again from the start of its unit: it
// reads every byte that decides what it changes outside the frame's pixels
// before it changes anything there, and painting the same pixels again
// gives the same picture.
class TRfbReader {
  public:
    TRfbReader(const uint8_t* pData, size_t iSize) : FData(pData), FSize(iSize) {}

    uint8_t ReadByte() {
        Require(1);
        return FData[FPos++];
    }
    // Reads exactly iCount bytes into pDest; a count of 0 returns at once.
    void ReadBytes(uint8_t* pDest, size_t iCount) {
        if (iCount == 0)
            return;
        std::memcpy(pDest, Take(iCount), iCount);
    }
    // The next iCount bytes where they lie, without a copy; they stay valid
    // as long as the reader.
    const uint8_t* Take(size_t iCount) {
        Require(iCount);
        const uint8_t* p = FData + FPos;
        FPos += iCount;
        return p;
    }
    // The Left() bytes not yet read, where they lie, without reading them:
    // for sizing a piece of data by its first bytes before taking it.
    const uint8_t* Peek() const { return FData + FPos; }
    // Consumes and drops exactly iCount bytes.
    void Skip(uint64_t iCount) { Take(CheckedCount(iCount)); }
    // Raises ERfbIncomplete unless iCount more bytes are there.
    void Require(uint64_t iCount) const {
        if (iCount > FSize - FPos)
            throw ERfbIncomplete{FPos + CheckedCount(iCount)};
    }

    size_t Left() const { return FSize - FPos; }
    // Bytes read so far.
    size_t Consumed() const { return FPos; }

  private:
    static size_t CheckedCount(uint64_t iCount) {
        // No buffer holds this many bytes; ask for all there could be.
        return iCount > uint64_t(SIZE_MAX / 2) ? SIZE_MAX / 2 : size_t(iCount);
    }

    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};
