#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <zlib.h>

#include "protocol/decoders/DecodeError.h"

// One zlib inflate stream that lives as long as a connection: the server
// compresses every rectangle of an encoding into one continuous stream, each
// rectangle's share ending on a flush, so the dictionary carries over from
// rectangle to rectangle. Reset() starts a fresh stream, for a new
// connection or when the server asks for it.
//
// Two ways to use it:
//  - InflateExactly: a rectangle's compressed bytes must give exactly as
//    many bytes as the rectangle needs;
//  - Begin, then Read as often as needed, then End: for data whose length
//    only shows while it is parsed. End checks that the compressed bytes
//    held no more than was read.
// Every failure raises ERfbDecodeError.
class TZlibInflater {
  public:
    TZlibInflater();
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
    // out. Returns how many.
    size_t Read(uint8_t* pOut, size_t iCount);
    // Raises when the input would give more bytes than were read.
    void End();

  private:
    void Start();
    // One inflate call; raises on a zlib error.
    void Step();

    z_stream FStream{};
    bool FStarted = false;
    // Set once the server's stream has ended; no more output can come.
    bool FEnded = false;
};
