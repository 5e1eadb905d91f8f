#!/usr/bin/env python3
"""A TCP proxy on loopback that delays every chunk by a fixed time, both ways.

  delayproxy.py --target-port PORT --delay-ms MS --port-file PATH

Listens on 127.0.0.1 (a free port, written to --port-file once listening)
and connects every client to 127.0.0.1:PORT. Each chunk read from either
side is written to the other side MS milliseconds after it arrived, in the
order it arrived: a one-way delay of MS, a round trip of twice that, and no
limit on the rate. With --delay-ms 0 chunks pass on at once. TCP_NODELAY is
set on both sockets so that no chunk waits for another.
"""
import argparse
import asyncio
import os
import socket


async def pump(reader, writer, delay):
    """Copies reader to writer, each chunk delay seconds after its arrival."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def read_side():
        try:
            while True:
                chunk = await reader.read(1 << 16)
                await queue.put((loop.time() + delay, chunk))
                if not chunk:
                    return
        except (ConnectionError, OSError):
            await queue.put((loop.time(), b""))

    async def write_side():
        try:
            while True:
                due, chunk = await queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not chunk:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(chunk)
                await writer.drain()
        except (ConnectionError, OSError):
            return

    await asyncio.gather(read_side(), write_side())


async def handle(client_reader, client_writer, target_port, delay):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    for w in (client_writer, server_writer):
        w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        await asyncio.gather(pump(client_reader, server_writer, delay),
                             pump(server_reader, client_writer, delay))
    finally:
        for w in (client_writer, server_writer):
            w.close()


async def main():
    parser = argparse.ArgumentParser(description="delaying TCP proxy for tools/latency.sh")
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--delay-ms", type=float, required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    delay = args.delay_ms / 1000.0
    server = await asyncio.start_server(lambda r, w: handle(r, w, args.target_port, delay), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, args.port_file)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
