/*
 * Feeds pieces of compressed input to one zlib stream and hands out exactly as much output as is
 * asked for. Begin points zlib at a piece, Read and ReadExactly pull bytes from it, and End spends
 * what is left and lets go of it. Read reaches zlib through Step, which turns result codes into
 * exceptions or into FEnded. The z_stream carries its state from piece to piece, so pieces must
 * come in stream order; after damaged data only Reset gives a usable stream again.
 */
#include "protocol/decoders/ZlibInflater.h"

#include <algorithm>
#include <new>
#include <string>

const TZlibReasons kRectangleZlibReasons = {
    "The compressed data is damaged",
    true,
    "The compressed data holds less than its rectangle needs",
    "The compressed data holds more than its rectangle needs",
    "The compressed data goes on past the end of its zlib stream",
};

TZlibInflater::TZlibInflater(const TZlibReasons& Reasons, TZlibStreamEnd End)
    : FReasons(&Reasons), FEnd(End) {}

TZlibInflater::~TZlibInflater() {
    if (FStarted)
        inflateEnd(&FStream);
}

void TZlibInflater::Reset() {
    if (FStarted)
        inflateEnd(&FStream);
    FStream = z_stream{};
    FStarted = false;
    FEnded = false;
}

// Runs at every Begin but sets zlib up only for the first piece after construction or Reset; later
// pieces go on with the same dictionary.
void TZlibInflater::Start() {
    if (FStarted)
        return;
    FStream = z_stream{};
    const int iResult = inflateInit(&FStream);
    if (iResult == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (iResult != Z_OK)
        throw ERfbDecodeError("The compressed data cannot be unpacked (zlib could not start)");
    FStarted = true;
    // inflateValidate works on the state inflateInit has made, so it cannot come earlier.
    if (FEnd == TZlibStreamEnd::Never)
        inflateValidate(&FStream, 0);
}

void TZlibInflater::Drop() {
    FStream.next_in = nullptr;
    FStream.avail_in = 0;
    FStream.next_out = nullptr;
    FStream.avail_out = 0;
}

void TZlibInflater::Begin(std::span<const uint8_t> Input) {
    if (Input.size() > uInt(-1))
        throw ERfbDecodeError("The compressed data is too long");
    Start();
    // zlib takes its input as non-const but never writes it.
    FStream.next_in = const_cast<Bytef*>(Input.data());
    FStream.avail_in = uInt(Input.size());
}

void TZlibInflater::Step() {
    const int iResult = inflate(&FStream, Z_SYNC_FLUSH);
    switch (iResult) {
    case Z_OK:
    case Z_BUF_ERROR: // no progress possible: no input left or no room
        return;
    case Z_STREAM_END:
        FEnded = true;
        return;
    case Z_MEM_ERROR:
        Drop();
        throw std::bad_alloc();
    default: {
        // The text is put together before Drop and the throw, while zlib's message still belongs
        // to this failure.
        std::string sWhy = FReasons->sDamaged;
        if (FReasons->bZlibDetail && FStream.msg)
            sWhy += std::string(" (") + FStream.msg + ")";
        Drop();
        throw ERfbDecodeError(sWhy);
    }
    }
}

size_t TZlibInflater::Read(uint8_t* pOut, size_t iCount) {
    size_t iDone = 0;
    while (iDone < iCount && !FEnded) {
        // avail_out is a uInt, which can be narrower than size_t, so a larger request is filled in
        // several steps.
        const size_t iStep = std::min<size_t>(iCount - iDone, uInt(-1));
        FStream.next_out = pOut + iDone;
        FStream.avail_out = uInt(iStep);
        const uInt iInBefore = FStream.avail_in;
        Step();
        const size_t iProduced = iStep - FStream.avail_out;
        iDone += iProduced;
        // Without new output or consumed input, zlib has nothing more to
        // give from this input.
        if (iProduced == 0 && FStream.avail_in == iInBefore)
            break;
    }
    FStream.next_out = nullptr;
    FStream.avail_out = 0;
    return iDone;
}

void TZlibInflater::ReadExactly(uint8_t* pOut, size_t iCount) {
    if (Read(pOut, iCount) < iCount) {
        Drop();
        throw ERfbDecodeError(FReasons->sShort);
    }
}

void TZlibInflater::End() {
    // Asking for one byte more does two jobs. If it arrives, the input held too much. If not, zlib
    // has still consumed closing bytes that give no output, such as an empty flush block, which
    // would otherwise count as input left over.
    uint8_t aExtra[1];
    const size_t iExtra = Read(aExtra, sizeof aExtra);
    // Must be noted before Drop, which sets avail_in to 0.
    const bool bInputLeft = FStream.avail_in > 0;
    Drop();
    if (iExtra > 0)
        throw ERfbDecodeError(FReasons->sLong);
    if (bInputLeft)
        throw ERfbDecodeError(FReasons->sPastEnd);
}

void TZlibInflater::InflateExactly(std::span<const uint8_t> Input, uint8_t* pOut, size_t iCount) {
    Begin(Input);
    ReadExactly(pOut, iCount);
    End();
}
