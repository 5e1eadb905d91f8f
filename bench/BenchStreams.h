#pragma once

#include <cstdint>
#include <vector>

// Server byte streams for the decoder benchmarks: a handshake, a colour map
// and FramebufferUpdate messages of full-frame scenes. Pixel values are
// written in the pixel size P of the colour mode (4: little-endian true
// colour; 1: a colour-table index). Scenes are pseudo-random but the same on
// every run (fixed seeds).
class TBenchStreams {
  public:
    using TBytes = std::vector<uint8_t>;

    // "RFB 003.008", security None, SecurityResult OK, and a ServerInit of a
    // 32-bit true-colour frame of the given size.
    static TBytes Handshake38(uint16_t iWidth, uint16_t iHeight);
    // SetColourMapEntries for entries 0 to 255 (3 bits red, 3 green, 2 blue).
    static TBytes ColourMap256();

    // One Raw rectangle over the whole frame, every pixel different.
    static TBytes RawFrame(int iWidth, int iHeight, int P);
    // One CopyRect that scrolls the whole frame by iRows rows: up (the
    // content moves up, source below the destination) or down.
    static TBytes ScrollFrame(int iWidth, int iHeight, int iRows, bool bUp);
    // One RRE rectangle over the whole frame: a background and about 19000
    // small subrectangles (1 to 8 pixels each way) that do not overlap, as
    // an encoder gives for text and small widgets.
    static TBytes RREFrame(int iWidth, int iHeight, int P);
    // One Hextile rectangle over the whole frame, tiles mixed as on a
    // desktop: solid areas, text (one foreground colour, many small
    // subrectangles), coloured widgets and raw (photo-like) tiles.
    static TBytes HextileFrame(int iWidth, int iHeight, int P);
};
