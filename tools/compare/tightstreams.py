"""Tight streams for tools/compare/streams.py: 'tight' (lossless) and
'tight-jpeg' (photo areas as JPEG at quality 79, what Tight's quality level 6
means to common servers, 4:2:0).

The screen is laid out like a desktop: a plain background, windows of
text-like dark marks on white, a photo (smooth colours with noise). It is
cut into rectangles of at most 256 x 64 pixels, each sent the way a Tight
server would: one colour as a fill; 2 colours through the palette filter in
bit rows (stream 1); up to 16 colours through the palette filter with index
bytes (stream 2); more through the copy filter (stream 0) or, in the JPEG
stream, as a JPEG. Each frame's first rectangle resets all four zlib
streams, so that the frames can be served in a cycle. JPEG images come
from ImageMagick's convert.
"""
import struct
import subprocess
import zlib

TIGHT = 7
RECT_W, RECT_H = 256, 64
JPEG_QUALITY = 79


def _compact(n):
    out = bytearray([n & 0x7F])
    if n >= 0x80:
        out[0] |= 0x80
        out.append((n >> 7) & 0x7F)
        if n >= 0x4000:
            out[1] |= 0x80
            out.append(n >> 14)
    return bytes(out)


def _screen(width, height, k):
    """Rows of 3-byte red, green, blue pixels."""
    state = [12345 + k * 7919]

    def rand(n):
        state[0] = (state[0] * 1103515245 + 12345) & 0x7FFFFFFF
        return (state[0] >> 8) % n

    bg = bytes((0x2B, 0x5D, 0x8C))
    rows = [bytearray(bg * width) for _ in range(height)]
    # Windows with text.
    for wx, wy, ww, wh in ((80 + 8 * k, 60, 900, 600), (1000, 120 + 4 * k, 820, 420), (300, 700, 700, 300)):
        for y in range(wy, min(height, wy + wh)):
            rows[y][wx * 3:(wx + ww) * 3] = b"\xf8\xf8\xf8" * ww
        for line in range(wy + 30, wy + wh - 16, 16):
            x = wx + 10
            while x < wx + ww - 20:
                word = 10 + rand(60)
                for y in range(line, line + 9):
                    row = rows[y]
                    for i in range(x, min(x + word, wx + ww - 10), 1 + rand(3)):
                        row[i * 3:i * 3 + 3] = b"\x10\x10\x30"
                x += word + 8
    # A photo.
    px, py, pw, ph = 1100, 600, 700, 420
    for y in range(py, py + ph):
        row = rows[y]
        row[px * 3:(px + pw) * 3] = bytes(
            (((x - px) * 255 // pw + rand(12) + k * 9) & 255) if c == 0 else
            (((y - py) * 255 // ph + rand(12)) & 255) if c == 1 else
            ((128 + (x + y) // 8 + rand(12)) & 255)
            for x in range(px, px + pw) for c in range(3))
    return [bytes(r) for r in rows]


def _jpeg(data, w, h):
    return subprocess.run(["convert", "-size", "%dx%d" % (w, h), "-depth", "8", "rgb:-",
                           "-quality", str(JPEG_QUALITY), "-sampling-factor", "4:2:0", "jpg:-"],
                          input=data, check=True, capture_output=True).stdout


def _frame(width, height, k, jpeg):
    rows = _screen(width, height, k)
    streams = [zlib.compressobj(6) for _ in range(4)]
    rects = []
    resets = 0xF
    for y in range(0, height, RECT_H):
        h = min(RECT_H, height - y)
        for x in range(0, width, RECT_W):
            w = min(RECT_W, width - x)
            data = b"".join(rows[j][x * 3:(x + w) * 3] for j in range(y, y + h))
            colours = list(dict.fromkeys(data[i:i + 3] for i in range(0, len(data), 3)))
            if len(colours) > 16:
                colours = None
            if colours is not None and len(colours) == 1:
                body = bytes([0x80 | resets]) + colours[0]
            elif colours is not None:
                index = {c: i for i, c in enumerate(colours)}
                if len(colours) == 2:
                    stream = 1
                    packed = bytearray()
                    for j in range(h):
                        line = bytearray((w + 7) // 8)
                        base = j * w * 3
                        for i in range(w):
                            if index[data[base + i * 3:base + i * 3 + 3]]:
                                line[i >> 3] |= 0x80 >> (i & 7)
                        packed += line
                    pixels = bytes(packed)
                else:
                    stream = 2
                    pixels = bytes(index[data[i:i + 3]] for i in range(0, len(data), 3))
                head = bytes([(stream << 4) | 0x40 | resets, 1, len(colours) - 1]) + b"".join(colours)
                body = head + _zlib(streams, stream, pixels)
            elif jpeg:
                image = _jpeg(data, w, h)
                body = bytes([0x90 | resets]) + _compact(len(image)) + image
            else:
                body = bytes([resets]) + _zlib(streams, 0, data)
            resets = 0
            rects.append(struct.pack(">HHHHi", x, y, w, h, TIGHT) + body)
    return struct.pack(">BxH", 0, len(rects)) + b"".join(rects)


def _zlib(streams, stream, data):
    if len(data) < 12:
        return data
    z = streams[stream].compress(data) + streams[stream].flush(zlib.Z_SYNC_FLUSH)
    return _compact(len(z)) + z


def tight_frames(width, height, count, jpeg=False):
    return [_frame(width, height, k, jpeg) for k in range(count)]
