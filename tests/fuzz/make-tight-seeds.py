#!/usr/bin/env python3
"""Writes the Tight seed inputs of velk_fuzz_update into tests/fuzz/corpus.

Each seed is the fuzzer's three configuration bytes (colour mode, frame
width and height, see UpdateCycleFuzzer.cpp) followed by FramebufferUpdates
of Tight rectangles: one seed per kind of rectangle (fill, JPEG, copy
filter, palette filter, gradient filter) and one with every kind, in true
colour and, without JPEG and gradient, in palette mode. The files are
checked in; run this again after changing a seed here
(python3 tests/fuzz/make-tight-seeds.py). The JPEG image comes from
ImageMagick's convert.
"""

import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")
TIGHT = 7
W, H = 32, 24


def compact(n):
    out = bytearray([n & 0x7F])
    if n >= 0x80:
        out[0] |= 0x80
        out.append((n >> 7) & 0x7F)
        if n >= 0x4000:
            out[1] |= 0x80
            out.append(n >> 14)
    return bytes(out)


class Streams:
    def __init__(self):
        self.z = [None] * 4

    def deflate(self, i, data):
        if self.z[i] is None:
            self.z[i] = zlib.compressobj(6)
        return self.z[i].compress(data) + self.z[i].flush(zlib.Z_SYNC_FLUSH)

    def reset(self, mask):
        for i in range(4):
            if mask & (1 << i):
                self.z[i] = None


def pixel(tc, v):
    return bytes(((v >> 16) & 255, (v >> 8) & 255, v & 255)) if tc else bytes((v & 255,))


def basic(s, tc, stream, filt, pixels, w, h, resets=0):
    """Basic compression of w x h pixel values with filter 'copy',
    'palette' or 'gradient'."""
    s.reset(resets)
    out = bytearray([(stream << 4) | 0x40 | resets, {"copy": 0, "palette": 1, "gradient": 2}[filt]])
    if filt == "copy":
        data = b"".join(pixel(tc, v) for v in pixels)
    elif filt == "palette":
        palette = list(dict.fromkeys(pixels))
        out.append(len(palette) - 1)
        out += b"".join(pixel(tc, v) for v in palette)
        index = {v: i for i, v in enumerate(palette)}
        if len(palette) == 2:
            rows = []
            for y in range(h):
                row = bytearray((w + 7) // 8)
                for x in range(w):
                    if index[pixels[y * w + x]]:
                        row[x // 8] |= 0x80 >> (x & 7)
                rows.append(bytes(row))
            data = b"".join(rows)
        else:
            data = bytes(index[v] for v in pixels)
    else:
        def comp(x, y, c):
            return 0 if x < 0 or y < 0 else (pixels[y * w + x] >> (16 - 8 * c)) & 255
        data = bytearray()
        for y in range(h):
            for x in range(w):
                for c in range(3):
                    p = min(255, max(0, comp(x - 1, y, c) + comp(x, y - 1, c) - comp(x - 1, y - 1, c)))
                    data.append((comp(x, y, c) - p) & 255)
        data = bytes(data)
    if len(data) < 12:
        return bytes(out) + data
    z = s.deflate(stream, data)
    return bytes(out) + compact(len(z)) + z


def fill(s, tc, v, resets=0):
    s.reset(resets)
    return bytes([0x80 | resets]) + pixel(tc, v)


def jpeg(w, h):
    image = subprocess.run(["convert", "-size", "%dx%d" % (w, h), "gradient:red-blue", "-quality", "80",
                            "jpg:-"], check=True, capture_output=True).stdout
    return bytes([0x90]) + compact(len(image)) + image


def update(rects):
    out = struct.pack(">BxH", 0, len(rects))
    for (x, y, w, h, body) in rects:
        out += struct.pack(">HHHHi", x, y, w, h, TIGHT) + body
    return out


def noise(n, seed, mask=0xFFFFFF):
    v = []
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        v.append((seed >> 8) & mask)
    return v


def seed(name, tc, rects):
    data = bytes([1 if tc else 0, W - 1, H - 1]) + update(rects)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    for tc in (True, False):
        mode = "truecolour" if tc else "palette"
        m = 0xFFFFFF if tc else 0xFF
        s = Streams()
        seed("tight-%s-fill" % mode, tc, [(0, 0, 16, 8, fill(s, tc, 0x336699 & m)),
                                          (20, 10, 40, 40, fill(s, tc, 0x123456 & m, 0x5))])
        s = Streams()
        seed("tight-%s-copy" % mode, tc, [(0, 0, 12, 10, basic(s, tc, 0, "copy", noise(120, 1, m), 12, 10)),
                                          (4, 4, 3, 1, basic(s, tc, 1, "copy", noise(3, 2, m), 3, 1)),
                                          (10, 10, 30, 20, basic(s, tc, 0, "copy", noise(600, 3, m), 30, 20))])
        s = Streams()
        two = [(0x00FF00 if tc else 3) if v & 1 else 0 for v in noise(13 * 7, 4)]
        many = [v % 9 * 0x1F1F1F & m for v in noise(16 * 16, 5)]
        seed("tight-%s-palette" % mode, tc, [(0, 0, 13, 7, basic(s, tc, 2, "palette", two, 13, 7)),
                                             (8, 8, 16, 16, basic(s, tc, 3, "palette", many, 16, 16, 0x8))])
        if tc:
            s = Streams()
            grad = [((x * 8) << 16) | ((y * 10) << 8) | ((x + y) * 4) for y in range(16) for x in range(20)]
            seed("tight-truecolour-gradient", tc, [(2, 2, 20, 16, basic(s, tc, 2, "gradient", grad, 20, 16))])
            seed("tight-truecolour-jpeg", tc, [(0, 0, 16, 16, jpeg(16, 16)), (20, 8, 8, 8, jpeg(8, 8))])
        s = Streams()
        rects = [(0, 0, W, H, fill(s, tc, 0x808080 & m, 0xF)),
                 (1, 1, 10, 10, basic(s, tc, 0, "copy", noise(100, 6, m), 10, 10)),
                 (12, 1, 13, 7, basic(s, tc, 1, "palette", two, 13, 7))]
        if tc:
            rects += [(2, 12, 20, 10, basic(s, tc, 2, "gradient", grad[:200], 20, 10)),
                      (24, 0, 8, 8, jpeg(8, 8))]
        seed("tight-%s-every-kind" % mode, tc, rects)


if __name__ == "__main__":
    main()
