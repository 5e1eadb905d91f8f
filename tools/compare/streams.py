#!/usr/bin/env python3
"""Recorded 1920x1080 update streams served over loopback, for tools/compare.sh.

  streams.py --stream raw|hextile|rre|copyrect|zrle|tight|tight-jpeg --port-file PATH [--log PATH]
             [--max-frames N] [--hold-file PATH] [--served-file PATH]

Encodes a few distinct frames of the chosen stream once, then listens on
127.0.0.1 (a free port, written to --port-file when the frames are ready)
and serves one client at a time, as long as it runs. Each client gets the
RFB 3.8 handshake with security type None and a ServerInit of 1920x1080,
32 bits per pixel, depth 24, little-endian true colour with shifts 16/8/0;
then every FramebufferUpdateRequest, full or incremental, is answered with
the next frame of the stream (the frames are cycled, each connection starts
at the first).

The streams:
  raw       the whole screen in Raw, different content each frame
  hextile   the whole screen in Hextile, laid out like a desktop: a plain
            background, windows with text-like rows of small foreground
            subrects, a toolbar of coloured subrects, a photo of Raw tiles
  rre       the screen as 16 RRE rectangles of many small subrects each
  copyrect  a scroll: CopyRect of all but the top 16 rows one strip up,
            plus a new Raw strip at the bottom (the strips fill the screen
            after 68 frames)
  zrle      the hextile stream's pictures as whole-screen ZRLE rectangles,
            each 64 x 64 tile in the smallest subencoding that fits (as
            servers choose), one zlib stream per connection; a connection's
            compressed frames are the same for every connection, so they
            are compressed once, as the first connection asks for them
  tight, tight-jpeg
            a desktop in Tight rectangles, lossless or with its photo in
            JPEG (tools/compare/tightstreams.py)

For clients that run on until they are stopped (whole viewers,
tools/compare-window.sh):
  --max-frames N    a connection is served at most N frames; later requests
                    go unanswered while it stays open
  --hold-file PATH  after a connection's first frame, the next ones wait
                    until PATH exists
  --served-file PATH
                    the number of frames served on the current connection,
                    rewritten after each one

A client that sets another pixel format, or does not announce the stream's
encoding in SetEncodings, is told why on stderr (and --log) and dropped:
the numbers would not be about the same work.
"""
import argparse
import array
import itertools
import os
import socket
import struct
import sys
import time
import zlib

WIDTH, HEIGHT = 1920, 1080
BPP = 4
# bits-per-pixel, depth, big-endian, true-colour, red/green/blue max, shifts
PIXEL_FORMAT = struct.pack(">BBBBHHHBBB3x", 32, 24, 0, 1, 255, 255, 255, 16, 8, 0)

ENC_RAW, ENC_COPYRECT, ENC_RRE, ENC_HEXTILE, ENC_ZRLE = 0, 1, 2, 5, 16
STREAM_ENCODING = {"raw": ENC_RAW, "copyrect": ENC_COPYRECT, "rre": ENC_RRE, "hextile": ENC_HEXTILE,
                   "zrle": ENC_ZRLE}
ENC_TIGHT = 7
STREAM_ENCODING.update({"tight": ENC_TIGHT, "tight-jpeg": ENC_TIGHT})
DISTINCT_FRAMES = 4

log_file = None


def log(text):
    print("streams: " + text, file=sys.stderr, flush=True)
    if log_file:
        with open(log_file, "a") as f:
            f.write(text + "\n")


def pixel(r, g, b):
    """One pixel in the served format: little-endian 32 bits, red at bit 16."""
    return bytes((b & 255, g & 255, r & 255, 0))


def update(rects):
    """A FramebufferUpdate message of (x, y, w, h, encoding, body) rectangles."""
    parts = [struct.pack(">BxH", 0, len(rects))]
    for x, y, w, h, enc, body in rects:
        parts.append(struct.pack(">HHHHi", x, y, w, h, enc))
        parts.append(body)
    return b"".join(parts)


class Lcg:
    """A small fixed random sequence, so every run serves the same bytes."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % n


def gradient_rows(count, width, seed):
    """count distinct rows of width pixels, smooth colour ramps."""
    rows = []
    for r in range(count):
        base = (r * 37 + seed * 91) & 255
        row = bytearray(width * BPP)
        row[0::4] = bytes(((x >> 1) + base) & 255 for x in range(width))
        row[1::4] = bytes(((x >> 3) + base * 3) & 255 for x in range(width))
        row[2::4] = bytes((base + r * 5 + (x >> 4)) & 255 for x in range(width))
        rows.append(bytes(row))
    return rows


def raw_pixels(width, height, seed):
    rows = gradient_rows(64, width, seed)
    return b"".join(rows[(y * 7 + seed * 13) % 64] for y in range(height))


def raw_frames():
    return [update([(0, 0, WIDTH, HEIGHT, ENC_RAW, raw_pixels(WIDTH, HEIGHT, k))])
            for k in range(DISTINCT_FRAMES)]


def copyrect_frames():
    strip = 16
    # No full frame first: its cost in the short run would drown the small
    # per-frame cost in noise, and the strips fill the screen as it scrolls.
    frames = []
    for k in range(DISTINCT_FRAMES * 2):
        copy = struct.pack(">HH", 0, strip)
        frames.append(update([
            (0, 0, WIDTH, HEIGHT - strip, ENC_COPYRECT, copy),
            (0, HEIGHT - strip, WIDTH, strip, ENC_RAW, raw_pixels(WIDTH, strip, k)),
        ]))
    return frames


def rre_frames():
    cols, rows = 4, 4
    cw, ch = WIDTH // cols, HEIGHT // rows
    frames = []
    for k in range(DISTINCT_FRAMES):
        rnd = Lcg(1000 + k)
        rects = []
        for j in range(rows):
            for i in range(cols):
                subs = []
                # A few larger panels, then many glyph-sized marks.
                for _ in range(20):
                    w, h = 20 + rnd.next(200), 10 + rnd.next(120)
                    x, y = rnd.next(cw - w), rnd.next(ch - h)
                    subs.append(pixel(rnd.next(256), rnd.next(256), rnd.next(256)) +
                                struct.pack(">HHHH", x, y, w, h))
                for _ in range(1000):
                    w, h = 1 + rnd.next(6), 1 + rnd.next(10)
                    x, y = rnd.next(cw - w), rnd.next(ch - h)
                    subs.append(pixel(rnd.next(64), rnd.next(64), rnd.next(64)) +
                                struct.pack(">HHHH", x, y, w, h))
                body = struct.pack(">I", len(subs)) + pixel(230 - 10 * i, 230 - 10 * j, 220) + b"".join(subs)
                rects.append((i * cw, j * ch, cw, ch, ENC_RRE, body))
        frames.append(update(rects))
    return frames


# Hextile subencoding bits.
HT_RAW, HT_BG, HT_FG, HT_ANY, HT_COLOURED = 1, 2, 4, 8, 16


def hextile_frame(k):
    """The whole screen as one Hextile rectangle, tile by tile."""
    rnd = Lcg(77 + k)
    desktop = pixel(0x35, 0x50, 0x6E)
    window_bg = pixel(0xF4, 0xF4, 0xF4)
    text_fg = pixel(0x20, 0x20, 0x20)
    # Windows (in tiles): a text editor, a terminal, a file list.
    windows = [(8, 4, 60, 50, window_bg, text_fg),
               (70, 10, 46, 40, pixel(0x10, 0x10, 0x10), pixel(0xC0, 0xE0, 0xC0)),
               (20, 40, 40, 24, window_bg, pixel(0x20, 0x30, 0x80))]
    photo = (76, 52, 24, 14)  # a picture of Raw tiles
    photo_rows = gradient_rows(16, 16, k)
    tiles_x, tiles_y = (WIDTH + 15) // 16, (HEIGHT + 15) // 16
    out = []
    current_bg = current_fg = None

    def inside(area, tx, ty):
        x, y, w, h = area[:4]
        return x <= tx < x + w and y <= ty < y + h

    for ty in range(tiles_y):
        th = min(16, HEIGHT - ty * 16)
        for tx in range(tiles_x):
            tw = min(16, WIDTH - tx * 16)
            if ty == 0:
                # A task bar: coloured buttons and icons.
                bg = pixel(0x30, 0x30, 0x38)
                subs = []
                for _ in range(4):
                    w, h = 2 + rnd.next(6), 2 + rnd.next(6)
                    x, y = rnd.next(tw - w + 1), rnd.next(th - h + 1)
                    subs.append(pixel(rnd.next(256), rnd.next(256), rnd.next(256)) +
                                bytes(((x << 4) | y, ((w - 1) << 4) | (h - 1))))
                out.append(bytes((HT_BG | HT_ANY | HT_COLOURED,)) + bg + bytes((len(subs),)) + b"".join(subs))
                current_bg = bg
                continue
            if inside(photo, tx, ty):
                rows = [photo_rows[(r + tx * 3 + ty * 5) % 16][:tw * BPP] for r in range(th)]
                out.append(bytes((HT_RAW,)) + b"".join(rows))
                current_bg = current_fg = None  # a Raw tile leaves both unset
                continue
            window = next((w for w in reversed(windows) if inside(w, tx, ty)), None)
            if window is None:
                # Plain desktop: only the first such tile after another kind
                # names its colour.
                if current_bg == desktop:
                    out.append(b"\x00")
                else:
                    out.append(bytes((HT_BG,)) + desktop)
                    current_bg = desktop
                continue
            wx, wy, ww, wh, bg, fg = window
            title = ty == wy
            line = (ty - wy) % 2 == 1 and (tx - wx) % 9 != 8  # text rows with gaps
            if title:
                # The title bar: coloured text on a coloured band.
                band = pixel(0x40, 0x60, 0xA0)
                subs = []
                for g in range(3):
                    x, y = 1 + g * 5, 4 + rnd.next(3)
                    w, h = 1 + rnd.next(3), 4 + rnd.next(4)
                    subs.append(pixel(255, 255, 255) + bytes(((x << 4) | y, ((w - 1) << 4) | (h - 1))))
                out.append(bytes((HT_BG | HT_ANY | HT_COLOURED,)) + band + bytes((len(subs),)) + b"".join(subs))
                current_bg = band
            elif line and rnd.next(8) != 0:
                # Two or three glyphs of small strokes in the foreground colour.
                subs = []
                for g in range(2 + rnd.next(2)):
                    gx = g * 5 + 1
                    for _ in range(3 + rnd.next(4)):
                        w, h = 1 + rnd.next(2), 1 + rnd.next(7)
                        x, y = min(gx + rnd.next(4), tw - w), 3 + rnd.next(11 - h + 1)
                        subs.append(bytes(((x << 4) | y, ((w - 1) << 4) | (h - 1))))
                flags = HT_ANY
                head = b""
                if current_bg != bg:
                    flags |= HT_BG
                    head += bg
                if current_fg != fg:
                    flags |= HT_FG
                    head += fg
                out.append(bytes((flags,)) + head + bytes((len(subs),)) + b"".join(subs))
                current_bg, current_fg = bg, fg
            else:
                if current_bg == bg:
                    out.append(b"\x00")
                else:
                    out.append(bytes((HT_BG,)) + bg)
                    current_bg = bg
    return update([(0, 0, WIDTH, HEIGHT, ENC_HEXTILE, b"".join(out))])


def hextile_frames():
    return [hextile_frame(k) for k in range(DISTINCT_FRAMES)]


def hextile_pixels(message):
    """The screen a whole-screen Hextile update paints, as 32-bit pixels."""
    body = memoryview(message)[16:]  # update and rectangle headers
    fb = bytearray(WIDTH * HEIGHT * BPP)

    def fill(x, y, w, h, colour):
        w = min(w, WIDTH - x)
        for row in range(y, min(y + h, HEIGHT)):
            o = (row * WIDTH + x) * BPP
            fb[o:o + w * BPP] = colour * w

    pos = 0
    bg = fg = bytes(BPP)
    for ty in range(0, HEIGHT, 16):
        th = min(16, HEIGHT - ty)
        for tx in range(0, WIDTH, 16):
            tw = min(16, WIDTH - tx)
            flags = body[pos]
            pos += 1
            if flags & HT_RAW:
                for r in range(th):
                    o = ((ty + r) * WIDTH + tx) * BPP
                    fb[o:o + tw * BPP] = body[pos:pos + tw * BPP]
                    pos += tw * BPP
                continue
            if flags & HT_BG:
                bg = bytes(body[pos:pos + BPP])
                pos += BPP
            if flags & HT_FG:
                fg = bytes(body[pos:pos + BPP])
                pos += BPP
            fill(tx, ty, tw, th, bg)
            if flags & HT_ANY:
                count = body[pos]
                pos += 1
                for _ in range(count):
                    colour = fg
                    if flags & HT_COLOURED:
                        colour = bytes(body[pos:pos + BPP])
                        pos += BPP
                    xy, wh = body[pos], body[pos + 1]
                    pos += 2
                    fill(tx + (xy >> 4), ty + (xy & 15), (wh >> 4) + 1, (wh & 15) + 1, colour)
    return bytes(fb)


def zrle_run_length(n):
    out = bytearray()
    n -= 1
    while n >= 255:
        out.append(255)
        n -= 255
    out.append(n)
    return out


def zrle_tile(pixels):
    """One tile of 32-bit pixel values (rows of tw) in its smallest form."""
    px, tw, th = pixels
    cpixel = lambda v: struct.pack("<I", v)[:3]
    colours = sorted(set(px))
    n = len(colours)
    if n == 1:
        return b"\x01" + cpixel(colours[0])
    runs = [(v, len(list(g))) for v, g in itertools.groupby(px)]
    candidates = [(3 * len(px), "raw")]
    candidates.append((sum(3 + (r + 253) // 255 for _, r in runs), "plain"))
    if n <= 127:
        candidates.append((3 * n + sum(1 if r == 1 else 1 + (r + 253) // 255 for _, r in runs), "palrle"))
    if n <= 16:
        bits = 1 if n == 2 else 2 if n <= 4 else 4
        candidates.append((3 * n + th * ((tw * bits + 7) // 8), "packed"))
    kind = min(candidates)[1]
    if kind == "raw":
        return b"\x00" + b"".join(cpixel(v) for v in px)
    if kind == "plain":
        return b"\x80" + b"".join(cpixel(v) + zrle_run_length(r) for v, r in runs)
    index = {v: i for i, v in enumerate(colours)}
    palette = b"".join(cpixel(v) for v in colours)
    if kind == "palrle":
        out = bytearray((128 + n,)) + palette
        for v, r in runs:
            if r == 1:
                out.append(index[v])
            else:
                out.append(128 | index[v])
                out += zrle_run_length(r)
        return bytes(out)
    out = bytearray((n,)) + palette
    for y in range(th):
        acc = used = 0
        for v in px[y * tw:(y + 1) * tw]:
            acc = (acc << bits) | index[v]
            used += bits
            if used == 8:
                out.append(acc)
                acc = used = 0
        if used:
            out.append(acc << (8 - used))
    return bytes(out)


def zrle_unpacked(fb):
    """The unpacked ZRLE tiles of a whole screen."""
    out = []
    for ty in range(0, HEIGHT, 64):
        th = min(64, HEIGHT - ty)
        for tx in range(0, WIDTH, 64):
            tw = min(64, WIDTH - tx)
            rows = b"".join(fb[((ty + r) * WIDTH + tx) * BPP:((ty + r) * WIDTH + tx + tw) * BPP]
                            for r in range(th))
            px = array.array("I", rows)
            if sys.byteorder != "little":
                px.byteswap()
            out.append(zrle_tile((px, tw, th)))
    return b"".join(out)


class ZrleFrames:
    """The frames of a connection, compressed into one zlib stream as asked for."""

    def __init__(self):
        self.unpacked = [zrle_unpacked(hextile_pixels(hextile_frame(k))) for k in range(DISTINCT_FRAMES)]
        self.compressor = zlib.compressobj(6)
        self.compressed = []

    def __getitem__(self, i):
        while len(self.compressed) <= i:
            data = self.unpacked[len(self.compressed) % len(self.unpacked)]
            data = self.compressor.compress(data) + self.compressor.flush(zlib.Z_SYNC_FLUSH)
            self.compressed.append(update([(0, 0, WIDTH, HEIGHT, ENC_ZRLE, struct.pack(">I", len(data)) + data)]))
        return self.compressed[i]

    def __len__(self):
        return 1 << 30  # never cycled: the stream goes on


def tight_lossless_frames():
    from tightstreams import tight_frames
    return tight_frames(WIDTH, HEIGHT, DISTINCT_FRAMES)


def tight_jpeg_frames():
    from tightstreams import tight_frames
    return tight_frames(WIDTH, HEIGHT, DISTINCT_FRAMES, jpeg=True)


class ClientGone(Exception):
    """The client closed its end."""


def read_exactly(conn, n):
    data = bytearray()
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ClientGone()
        data += chunk
    return bytes(data)


def write_served(path, served):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % served)
    os.replace(tmp, path)


def wait_for_file(conn, path):
    """Returns once path exists; raises ClientGone when the client leaves first
    (its connection is no longer established: unread requests may still wait
    in the socket ahead of the end, so reading would not tell)."""
    tcp_established = 1
    while not os.path.exists(path):
        if conn.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0] != tcp_established:
            raise ClientGone()
        time.sleep(0.02)


def serve(conn, stream, frames, pacing):
    conn.sendall(b"RFB 003.008\n")
    version = read_exactly(conn, 12)
    if not version.startswith(b"RFB 003.00"):
        raise ConnectionError("unexpected version %r" % version)
    if version >= b"RFB 003.007":
        conn.sendall(b"\x01\x01")  # one security type: None
        read_exactly(conn, 1)
        if version >= b"RFB 003.008":
            conn.sendall(struct.pack(">I", 0))
    else:
        conn.sendall(struct.pack(">I", 1))
    read_exactly(conn, 1)  # ClientInit
    name = b"velk compare " + stream.encode()
    conn.sendall(struct.pack(">HH", WIDTH, HEIGHT) + PIXEL_FORMAT + struct.pack(">I", len(name)) + name)

    wanted = STREAM_ENCODING[stream]
    encodings = None
    served = 0
    while True:
        kind = read_exactly(conn, 1)[0]
        if kind == 0:  # SetPixelFormat
            fmt = read_exactly(conn, 19)[3:]
            if fmt[:13] != PIXEL_FORMAT[:13]:
                raise ConnectionError("the client asked for another pixel format (%s); only the "
                                      "server's own is served" % fmt.hex())
        elif kind == 2:  # SetEncodings
            count = struct.unpack(">xH", read_exactly(conn, 3))[0]
            encodings = struct.unpack(">%di" % count, read_exactly(conn, 4 * count))
        elif kind == 3:  # FramebufferUpdateRequest
            read_exactly(conn, 9)
            if wanted != ENC_RAW and (encodings is None or wanted not in encodings):
                raise ConnectionError("the client did not announce the %s encoding (it sent %r)"
                                      % (stream, encodings))
            if pacing.max_frames and served >= pacing.max_frames:
                continue
            if pacing.hold_file and served >= 1:
                wait_for_file(conn, pacing.hold_file)
            conn.sendall(frames[served % len(frames)])
            served += 1
            if pacing.served_file:
                write_served(pacing.served_file, served)
        elif kind == 4:  # KeyEvent
            read_exactly(conn, 7)
        elif kind == 5:  # PointerEvent
            read_exactly(conn, 5)
        elif kind == 6:  # ClientCutText
            length = struct.unpack(">3xI", read_exactly(conn, 7))[0]
            read_exactly(conn, length)
        else:
            raise ConnectionError("unexpected client message type %d" % kind)


def main():
    global log_file
    parser = argparse.ArgumentParser(description="recorded update streams for tools/compare.sh")
    parser.add_argument("--stream", required=True, choices=sorted(STREAM_ENCODING))
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log")
    parser.add_argument("--max-frames", type=int, default=0)
    parser.add_argument("--hold-file")
    parser.add_argument("--served-file")
    args = parser.parse_args()
    log_file = args.log

    frames = {"raw": raw_frames, "hextile": hextile_frames, "rre": rre_frames,
              "copyrect": copyrect_frames, "zrle": ZrleFrames, "tight": tight_lossless_frames,
              "tight-jpeg": tight_jpeg_frames}[args.stream]()

    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.replace(tmp, args.port_file)

    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            serve(conn, args.stream, frames, args)
        except (BrokenPipeError, ConnectionResetError):
            pass  # a client that read its frames and left
        except ClientGone:
            pass
        except Exception as e:  # a confused client must not end the stream
            log(str(e))
        finally:
            conn.close()


if __name__ == "__main__":
    main()
