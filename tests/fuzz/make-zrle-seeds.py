#!/usr/bin/env python3
"""Writes the ZRLE seeds of the update-cycle fuzzer into tests/fuzz/corpus.

Each seed is the fuzzer's three configuration bytes (colour mode, frame
width and height) and a server stream of ZRLE rectangles, one zlib stream
through all of them: every tile subencoding, partial tiles, a rectangle cut
by the frame's edge, and a second update that goes on with the same stream.

  python3 tests/fuzz/make-zrle-seeds.py
"""
import os
import struct
import zlib

ZRLE = 16


def cpixel(true_colour, value):
    return struct.pack("<I", value)[:3] if true_colour else bytes((value & 255,))


def run_length(n):
    out = bytearray()
    n -= 1
    while n >= 255:
        out.append(255)
        n -= 255
    out.append(n)
    return bytes(out)


def tiles(true_colour, w, h, kinds):
    """Unpacked tile data of a w x h rectangle; tile i takes kinds[i % len]."""
    out = bytearray()
    i = 0
    for ty in range(0, h, 64):
        for tx in range(0, w, 64):
            tw, th = min(64, w - tx), min(64, h - ty)
            n = tw * th
            kind = kinds[i % len(kinds)]
            i += 1
            c = lambda v: cpixel(true_colour, v)
            if kind == "raw":
                out += b"\x00" + b"".join(c(0x10203 * (k % 50)) for k in range(n))
            elif kind == "solid":
                out += b"\x01" + c(0x336699)
            elif kind in ("packed2", "packed4", "packed16"):
                size = {"packed2": 2, "packed4": 4, "packed16": 16}[kind]
                bits = 1 if size == 2 else 2 if size <= 4 else 4
                out += bytes((size,)) + b"".join(c(0x111111 * k) for k in range(size))
                for y in range(th):
                    acc, used, row = 0, 0, bytearray()
                    for x in range(tw):
                        acc = (acc << bits) | ((x + y) % size)
                        used += bits
                        if used == 8:
                            row.append(acc)
                            acc, used = 0, 0
                    if used:
                        row.append(acc << (8 - used))
                    out += row
            elif kind == "plainrle":
                out += b"\x80"
                left = n
                k = 0
                while left:
                    r = min(left, 1 + (k * 37) % 300)
                    out += c(0x010101 * k) + run_length(r)
                    left -= r
                    k += 1
            elif kind == "paletterle":
                size = 5
                out += bytes((128 + size,)) + b"".join(c(0x202020 * k) for k in range(size))
                left = n
                k = 0
                while left:
                    r = min(left, 1 + (k * 13) % 70)
                    if r == 1:
                        out.append(k % size)
                    else:
                        out += bytes((128 | (k % size),)) + run_length(r)
                    left -= r
                    k += 1
    return bytes(out)


def seed(true_colour, width, height, updates):
    z = zlib.compressobj(6)
    stream = bytearray(bytes((1 if true_colour else 0, width - 1, height - 1)))
    for rects in updates:
        stream += struct.pack(">BxH", 0, len(rects))
        for x, y, w, h, kinds in rects:
            data = z.compress(tiles(true_colour, w, h, kinds)) + z.flush(zlib.Z_SYNC_FLUSH)
            stream += struct.pack(">HHHHiI", x, y, w, h, ZRLE, len(data)) + data
    return bytes(stream)


def main():
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    every = ["raw", "solid", "packed2", "packed4", "packed16", "plainrle", "paletterle"]
    for true_colour, name in ((True, "zrle-truecolour-every-subencoding"), (False, "zrle-palette-every-subencoding")):
        data = seed(true_colour, 64, 64, [
            [(0, 0, 64 * 4, 128, every)],      # seven tiles, one of each; cut by the frame
            [(3, 5, 50, 40, ["paletterle"]), (10, 10, 30, 20, ["packed4"])],
        ])
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)
    with open(os.path.join(corpus, "zrle-small-partial-tiles"), "wb") as f:
        f.write(seed(True, 40, 30, [[(0, 0, 40, 30, ["plainrle"]), (39, 29, 1, 1, ["raw"])],
                                    [(5, 5, 7, 9, ["packed2"])]]))


if __name__ == "__main__":
    main()
