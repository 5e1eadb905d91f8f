#include "protocol/decoders/TightStreams.h"

#include <algorithm>
#include <limits>

#include "protocol/decoders/Decoder.h"

TTightZStream::~TTightZStream() {
    Reset();
}

void TTightZStream::Reset() {
    if (FOpen)
        inflateEnd(&FZ);
    FZ = z_stream{};
    FOpen = false;
}

void TTightZStream::Begin(const uint8_t* pInput, size_t iSize) {
    if (!FOpen) {
        FZ = z_stream{};
        if (inflateInit(&FZ) != Z_OK)
            throw ERfbDecodeError("The viewer could not start a zlib stream");
        FOpen = true;
    }
    FZ.next_in = const_cast<Bytef*>(pInput);
    FZ.avail_in = uInt(iSize); // a compact length is at most 22 bits
}

void TTightZStream::Read(uint8_t* pOut, size_t iCount) {
    while (iCount > 0) {
        const uInt iStep = uInt(std::min<size_t>(iCount, std::numeric_limits<uInt>::max()));
        const uInt iInBefore = FZ.avail_in;
        FZ.next_out = pOut;
        FZ.avail_out = iStep;
        const int iResult = inflate(&FZ, Z_SYNC_FLUSH);
        const size_t iMade = iStep - FZ.avail_out;
        pOut += iMade;
        iCount -= iMade;
        if (iResult == Z_NEED_DICT || iResult == Z_DATA_ERROR || iResult == Z_STREAM_ERROR ||
            iResult == Z_MEM_ERROR)
            throw ERfbDecodeError("The server sent broken zlib data in a Tight rectangle");
        const bool bProgress = iMade > 0 || FZ.avail_in != iInBefore;
        if (iCount > 0 && (iResult == Z_STREAM_END || !bProgress))
            throw ERfbDecodeError("A Tight rectangle's zlib data ends before its pixels do");
    }
}

void TTightZStream::End() {
    // What remains may only be the end of the rectangle's flush, which gives
    // no output.
    uint8_t aProbe[1];
    while (FZ.avail_in > 0) {
        FZ.next_out = aProbe;
        FZ.avail_out = sizeof aProbe;
        const uInt iBefore = FZ.avail_in;
        const int iResult = inflate(&FZ, Z_SYNC_FLUSH);
        if (FZ.avail_out == 0)
            throw ERfbDecodeError("A Tight rectangle's zlib data holds more than its pixels");
        if (iResult != Z_OK && iResult != Z_STREAM_END && iResult != Z_BUF_ERROR)
            throw ERfbDecodeError("The server sent broken zlib data in a Tight rectangle");
        if (FZ.avail_in == iBefore)
            throw ERfbDecodeError("A Tight rectangle's zlib data holds more than its pixels");
    }
    FZ.next_in = nullptr;
    FZ.next_out = nullptr;
}
