#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <zlib.h>

#include "protocol/decoders/DecodeError.h"

// How the failures of a stream are worded for the user: each user of an
// inflater names its own data ("a Tight rectangle's zlib data", "the
// compressed clipboard data"). The texts are static; an inflater keeps a
// pointer to its table.
struct TZlibReasons {
    // zlib rejects the data.
    const char* sDamaged;
    // zlib's own explanation follows sDamaged in brackets.
    bool bZlibDetail;
    // The input runs out, or the stream ends, before the bytes asked for.
    const char* sShort;
    // The input would give more bytes than were read.
    const char* sLong;
    // Input is left after the end of the zlib stream.
    const char* sPastEnd;
};

// The wording for data that only a rectangle's size bounds (ZRLE).
extern const TZlibReasons kRectangleZlibReasons;

// Whether a stream ever reaches its end. zlib checks a stream's data against
// the check value at its end; a stream that runs as long as the connection
// (ZRLE, Tight) never gets there, so computing the value would be wasted
// work on every byte.
enum class TZlibStreamEnd { Never, Checked };

// One zlib inflate stream that lives as long as a connection: the server
// compresses every rectangle of an encoding into one continuous stream, each
// rectangle's share ending on a flush, so the dictionary carries over from
// rectangle to rectangle. Reset() starts a fresh stream, for a new
// connection or when the server asks for it. Output goes straight into the
// caller's buffers; zlib allocates its window once per stream, on the
// stream's first input, and nothing is allocated per piece.
//
// Three ways to use it:
//  - InflateExactly: a piece of input must give exactly as many bytes as
//    the caller needs;
//  - Begin, then ReadExactly as often as needed, then End: the same, with
//    the output taken in parts;
//  - Begin, then Read as often as needed, then End: for data whose length
//    only shows while it is parsed.
// End checks that the input held no more than was read. Every failure
// raises ERfbDecodeError in the words of the inflater's TZlibReasons (or
// std::bad_alloc when zlib runs out of memory).
class TZlibInflater {
  public:
    explicit TZlibInflater(const TZlibReasons& Reasons = kRectangleZlibReasons,
                           TZlibStreamEnd End = TZlibStreamEnd::Never);
    ~TZlibInflater();
    TZlibInflater(const TZlibInflater&) = delete;
    TZlibInflater& operator=(const TZlibInflater&) = delete;

    // Forgets the stream: the next input starts a new zlib stream.
    void Reset();

    // Inflates all of Input into exactly iCount bytes at pOut.
    void InflateExactly(std::span<const uint8_t> Input, uint8_t* pOut, size_t iCount);

    // Starts on a piece of input; it must stay valid until End.
    void Begin(std::span<const uint8_t> Input);
    // Up to iCount more bytes into pOut; fewer only when the input has run
    // out or the stream has ended. Returns how many.
    size_t Read(uint8_t* pOut, size_t iCount);
    // Exactly iCount more bytes into pOut; raises the short reason when
    // they are not there.
    void ReadExactly(uint8_t* pOut, size_t iCount);
    // Raises when the input would give more bytes than were read, or goes
    // on past the end of the stream.
    void End();

  private:
    void Start();
    // One inflate call; raises on a zlib error.
    void Step();
    // Lets go of the caller's input, after End or a failure.
    void Drop();

    const TZlibReasons* FReasons;
    TZlibStreamEnd FEnd;
    z_stream FStream{};
    bool FStarted = false;
    // Set once the server's stream has ended; no more output can come.
    bool FEnded = false;
};
