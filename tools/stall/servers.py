#!/usr/bin/env python3
"""Scripted RFB servers and a throttling proxy for tools/stall.sh.

Each mode serves one viewer on 127.0.0.1 and writes what it saw as JSON to
--report (rewritten on every notable event, so a report survives SIGKILL):

  trickle-update  normal handshake and first frame; the second update stops
                  after its rectangle header and then sends one byte a second
  trickle-greeting  the greeting "RFB 003.008\\n", one byte a second
  silent          accepts the TCP connection and never sends a byte
  clip            small changing updates on every request; records every
                  ClientCutText (length, SHA-256) it receives
  raw-stream      a full-frame Raw update of changing content for every
                  request (the frame size is --width x --height)
  proxy           forwards --listen-port to --target-port, at most --rate
                  bits per second in each direction (token bucket)

The servers hold back their act until --ready exists (the window answered
its first ping) or --gate-seconds passed, so the situation starts once the
viewer's window is up. RFB 3.8, 3.7 and 3.3 clients get security type None.
"""
import argparse
import asyncio
import hashlib
import json
import os
import struct
import sys
import time

report = {}
report_path = None


def save():
    if report_path is None:
        return
    tmp = report_path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(report, f)
    os.replace(tmp, report_path)


def note(key, value):
    report[key] = value
    save()


async def wait_ready(args):
    deadline = time.monotonic() + args.gate_seconds
    while time.monotonic() < deadline:
        if args.ready and os.path.exists(args.ready):
            note("gate", "window ready")
            return
        await asyncio.sleep(0.02)
    note("gate", "timed out after %g s" % args.gate_seconds)


class Client:
    """One RFB connection: the handshake and the client's messages."""

    def __init__(self, reader, writer, args):
        self.reader, self.writer, self.args = reader, writer, args
        self.bytes_per_pixel = 4
        self.on_update_request = None

    async def send(self, data):
        self.writer.write(data)
        await self.writer.drain()

    async def handshake(self, greeting_trickle=False):
        greeting = b"RFB 003.008\n"
        if greeting_trickle:
            for i in range(len(greeting)):
                await self.send(greeting[i:i + 1])
                note("greeting_bytes_sent", i + 1)
                await asyncio.sleep(1.0)
        else:
            await self.send(greeting)
        version = await self.reader.readexactly(12)
        note("client_version", version.decode("latin-1").strip())
        minor = int(version[8:11])
        if minor >= 7:
            await self.send(b"\x01\x01")
            await self.reader.readexactly(1)
            if minor >= 8:
                await self.send(struct.pack(">I", 0))
        else:
            await self.send(struct.pack(">I", 1))
        await self.reader.readexactly(1)  # ClientInit
        name = b"stall"
        pixel_format = struct.pack(">BBBBHHHBBB3x", 32, 24, 0, 1, 255, 255, 255, 16, 8, 0)
        await self.send(struct.pack(">HH", self.args.width, self.args.height) + pixel_format +
                        struct.pack(">I", len(name)) + name)
        note("handshake", "done")

    async def serve_messages(self):
        r = self.reader
        while True:
            kind = (await r.readexactly(1))[0]
            if kind == 0:  # SetPixelFormat
                body = await r.readexactly(19)
                self.bytes_per_pixel = max(1, body[3] // 8)
                note("bits_per_pixel", body[3])
            elif kind == 2:  # SetEncodings
                body = await r.readexactly(3)
                (count,) = struct.unpack(">H", body[1:3])
                await r.readexactly(4 * count)
            elif kind == 3:  # FramebufferUpdateRequest
                body = await r.readexactly(9)
                report["update_requests"] = report.get("update_requests", 0) + 1
                if self.on_update_request is not None:
                    await self.on_update_request(body[0] != 0)
            elif kind == 4:  # KeyEvent
                await r.readexactly(7)
            elif kind == 5:  # PointerEvent
                await r.readexactly(5)
            elif kind == 6:  # ClientCutText
                body = await r.readexactly(7)
                (length,) = struct.unpack(">I", body[3:7])
                text = await r.readexactly(length)
                cuts = report.setdefault("cut_texts", [])
                cuts.append({"length": length, "sha256": hashlib.sha256(text).hexdigest(),
                             "at": round(time.time(), 3)})
                save()
            else:
                note("error", "unknown client message %d" % kind)
                return

    def raw_update(self, x, y, w, h, pixel_bytes):
        return (struct.pack(">BxH", 0, 1) + struct.pack(">HHHHi", x, y, w, h, 0) + pixel_bytes)


def pixels(bytes_per_pixel, count, colour):
    """count pixels of one colour (0xRRGGBB) in the client's pixel size."""
    if bytes_per_pixel == 4:
        return struct.pack("<I", colour) * count
    if bytes_per_pixel == 2:
        value = ((colour >> 19) & 0x1F) << 11 | ((colour >> 10) & 0x3F) << 5 | (colour >> 3) & 0x1F
        return struct.pack("<H", value) * count
    return bytes([colour & 0xFF]) * count


async def run_trickle_update(client, args):
    await client.handshake()
    sent = {"updates": 0}

    async def on_request(incremental):
        if sent["updates"] == 0:
            w, h = args.width, args.height
            await client.send(client.raw_update(0, 0, w, h, pixels(client.bytes_per_pixel, w * h, 0x3050A0)))
            sent["updates"] = 1
            note("updates_sent", 1)
            return
        if sent["updates"] > 1:
            return
        sent["updates"] = 2
        await wait_ready(args)
        w, h = 64, 64
        body = client.raw_update(0, 0, w, h, pixels(client.bytes_per_pixel, w * h, 0xE0E040))
        header = body[:16]  # update header and rectangle header
        await client.send(header)
        for i, byte in enumerate(body[16:]):
            await asyncio.sleep(1.0)
            await client.send(bytes([byte]))
            note("trickled_bytes", i + 1)

    client.on_update_request = on_request
    await client.serve_messages()


async def run_trickle_greeting(client, args):
    await wait_ready(args)
    await client.handshake(greeting_trickle=True)
    await client.serve_messages()


async def run_silent(client, args):
    await client.reader.read()  # until the viewer gives up


async def run_clip(client, args):
    await client.handshake()
    state = {"n": 0}

    async def on_request(incremental):
        state["n"] += 1
        if incremental:
            await asyncio.sleep(0.05)
        colour = 0x204060 + (state["n"] * 0x0A0A0A) % 0xFFFFFF
        await client.send(client.raw_update(0, 0, 64, 64, pixels(client.bytes_per_pixel, 64 * 64, colour)))
        report["updates_sent"] = state["n"]

    client.on_update_request = on_request
    await client.serve_messages()


async def run_raw_stream(client, args):
    await client.handshake()
    w, h = args.width, args.height
    frames = {}
    state = {"n": 0, "first_at": None}

    def frame(i):
        key = (client.bytes_per_pixel, i % 4)
        if key not in frames:
            # Four frames, each with a differently placed bar over a different
            # background, so every update changes every row.
            bar = pixels(client.bytes_per_pixel, w // 4, 0xF0F0F0)
            back = pixels(client.bytes_per_pixel, w, [0x203050, 0x502030, 0x305020, 0x404040][i % 4])
            row = bytearray(back)
            start = (i % 4) * (w // 4) * client.bytes_per_pixel
            row[start:start + len(bar)] = bar
            frames[key] = bytes(row) * h
        return frames[key]

    async def on_request(incremental):
        if state["first_at"] is None:
            await wait_ready(args)
            state["first_at"] = time.monotonic()
        data = client.raw_update(0, 0, w, h, frame(state["n"]))
        await client.send(data)
        state["n"] += 1
        elapsed = time.monotonic() - state["first_at"]
        report.update({"frames_sent": state["n"], "bytes_sent": state["n"] * len(data),
                       "seconds": round(elapsed, 2)})
        save()

    client.on_update_request = on_request
    await client.serve_messages()


async def pump(reader, writer, rate_bytes, key):
    """Copies reader to writer at most rate_bytes a second (a token bucket
    of 64 KiB: short bursts, the long-run rate is the link's)."""
    capacity = 65536.0
    tokens, last = capacity, time.monotonic()
    total = saved = 0
    try:
        while True:
            data = await reader.read(16384)
            if not data:
                break
            while True:
                now = time.monotonic()
                tokens = min(capacity, tokens + (now - last) * rate_bytes)
                last = now
                if tokens >= len(data):
                    tokens -= len(data)
                    break
                await asyncio.sleep((len(data) - tokens) / rate_bytes)
            writer.write(data)
            await writer.drain()
            total += len(data)
            report[key] = total
            if total - saved >= 1 << 20:
                save()
                saved = total
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        save()
        try:
            writer.close()
        except Exception:
            pass


async def run_proxy(args):
    rate = args.rate / 8.0

    async def on_client(reader, writer):
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", args.target_port)
        except OSError as e:
            note("error", "upstream: %s" % e)
            writer.close()
            return
        note("connected", True)
        await asyncio.gather(pump(reader, up_writer, rate, "bytes_to_server"),
                             pump(up_reader, writer, rate, "bytes_to_viewer"))

    server = await asyncio.start_server(on_client, "127.0.0.1", args.listen_port)
    note("listening", args.listen_port)
    async with server:
        await server.serve_forever()


MODES = {
    "trickle-update": run_trickle_update,
    "trickle-greeting": run_trickle_greeting,
    "silent": run_silent,
    "clip": run_clip,
    "raw-stream": run_raw_stream,
}


async def serve(args):
    handler = MODES[args.mode]

    async def on_client(reader, writer):
        note("accepted", round(time.time(), 3))
        try:
            await handler(Client(reader, writer, args), args)
        except (asyncio.IncompleteReadError, ConnectionError) as e:
            note("closed", type(e).__name__)
        finally:
            writer.close()

    server = await asyncio.start_server(on_client, "127.0.0.1", args.port)
    note("listening", args.port)
    async with server:
        await server.serve_forever()


def main():
    global report_path
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("mode", choices=sorted(MODES) + ["proxy"])
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--width", type=int, default=640)
    p.add_argument("--height", type=int, default=480)
    p.add_argument("--ready", default=None)
    p.add_argument("--gate-seconds", type=float, default=5.0)
    p.add_argument("--report", default=None)
    p.add_argument("--listen-port", type=int, default=0)
    p.add_argument("--target-port", type=int, default=0)
    p.add_argument("--rate", type=float, default=10e6, help="proxy: bits per second each way")
    args = p.parse_args()
    report_path = args.report
    note("mode", args.mode)
    try:
        asyncio.run(run_proxy(args) if args.mode == "proxy" else serve(args))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
