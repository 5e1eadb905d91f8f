#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <zlib.h>

// One of Tight's zlib streams: it lives as long as the connection and each
// rectangle that uses it adds a piece of input that inflates to exactly the
// bytes the rectangle needs.
class TTightZStream {
  public:
    TTightZStream() = default;
    ~TTightZStream();
    TTightZStream(const TTightZStream&) = delete;
    TTightZStream& operator=(const TTightZStream&) = delete;

    // Forgets the stream: the next piece starts a new one.
    void Reset();
    // The input of one rectangle; it must stay valid until End.
    void Begin(const uint8_t* pInput, size_t iSize);
    // Inflates exactly iCount bytes into pOut. Raises ERfbDecodeError when the
    // data is broken or the rectangle's input ends first.
    void Read(uint8_t* pOut, size_t iCount);
    // The rectangle's input must be used up without giving more output.
    void End();

  private:
    z_stream FZ{};
    bool FOpen = false;
};

// The four streams of a connection, each new at its start.
class TTightStreams {
  public:
    static constexpr int kCount = 4;
    TTightZStream& operator[](int i) { return FStreams[size_t(i)]; }
    // Resets the streams whose bits are set in iMask (bit i: stream i).
    void Reset(unsigned iMask = 0xF) {
        for (int i = 0; i < kCount; ++i)
            if (iMask & (1u << i))
                FStreams[size_t(i)].Reset();
    }

  private:
    std::array<TTightZStream, kCount> FStreams;
};
