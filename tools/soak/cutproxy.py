#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that cuts every connection through it on demand.

One listening port per name (NAME=PORT, port 0 picks a free one), all
relaying to one target. SIGUSR1 closes every open relayed connection, both
ends, so the viewers on the other side lose their connection as they would
when a server or the network goes away.

The relay keeps a count per name and rewrites the status file after every
change (and once a second), one line per name:

    NAME port=P accepted=A open=O cut=C cut_live=L down=BYTES up=BYTES

accepted: connections taken; open: connections relayed now; cut: SIGUSR1s
seen; cut_live: SIGUSR1s that found at least one open connection of NAME;
down: bytes from the target to the viewers, up: the other way. Events go to
standard output with a timestamp.

    python3 cutproxy.py --target 127.0.0.1:5901 --status FILE zrle=0 tight=0 ...
"""

import argparse
import asyncio
import os
import signal
import sys
import time


class Counts:
    def __init__(self, name):
        self.name = name
        self.port = 0
        self.accepted = 0
        self.cut = 0
        self.cut_live = 0
        self.down = 0
        self.up = 0
        self.open = set()  # (reader-side writer, target-side writer) pairs


def log(text):
    print(f"{time.time():.3f} {text}", flush=True)


class Relay:
    def __init__(self, target_host, target_port, status_path):
        self.target_host = target_host
        self.target_port = target_port
        self.status_path = status_path
        self.counts = {}

    def write_status(self):
        lines = []
        for c in self.counts.values():
            lines.append(
                f"{c.name} port={c.port} accepted={c.accepted} open={len(c.open)} "
                f"cut={c.cut} cut_live={c.cut_live} down={c.down} up={c.up}\n"
            )
        tmp = self.status_path + ".tmp"
        with open(tmp, "w") as f:
            f.writelines(lines)
        os.replace(tmp, self.status_path)

    async def pump(self, reader, writer, counts, direction):
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                if direction == "down":
                    counts.down += len(data)
                else:
                    counts.up += len(data)
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError, asyncio.CancelledError):
            pass
        finally:
            writer.close()

    async def serve(self, counts, viewer_reader, viewer_writer):
        counts.accepted += 1
        number = counts.accepted
        log(f"{counts.name} accept #{number}")
        try:
            server_reader, server_writer = await asyncio.open_connection(self.target_host, self.target_port)
        except OSError as e:
            log(f"{counts.name} #{number} target refused: {e}")
            viewer_writer.close()
            self.write_status()
            return
        pair = (viewer_writer, server_writer)
        counts.open.add(pair)
        self.write_status()
        await asyncio.gather(
            self.pump(viewer_reader, server_writer, counts, "up"),
            self.pump(server_reader, viewer_writer, counts, "down"),
        )
        counts.open.discard(pair)
        log(f"{counts.name} #{number} closed")
        self.write_status()

    def cut_all(self):
        for counts in self.counts.values():
            counts.cut += 1
            if counts.open:
                counts.cut_live += 1
            log(f"{counts.name} cut ({len(counts.open)} open)")
            for viewer_writer, server_writer in list(counts.open):
                viewer_writer.close()
                server_writer.close()
        self.write_status()

    async def status_ticker(self):
        while True:
            await asyncio.sleep(1)
            self.write_status()

    async def run(self, names):
        servers = []
        for name, port in names:
            counts = Counts(name)
            self.counts[name] = counts
            server = await asyncio.start_server(
                lambda r, w, c=counts: self.serve(c, r, w), "127.0.0.1", port
            )
            counts.port = server.sockets[0].getsockname()[1]
            servers.append(server)
        loop = asyncio.get_running_loop()
        loop.add_signal_handler(signal.SIGUSR1, self.cut_all)
        stop = asyncio.Event()
        loop.add_signal_handler(signal.SIGTERM, stop.set)
        loop.add_signal_handler(signal.SIGINT, stop.set)
        self.write_status()
        log("ready " + " ".join(f"{c.name}={c.port}" for c in self.counts.values()))
        ticker = asyncio.create_task(self.status_ticker())
        await stop.wait()
        ticker.cancel()
        for server in servers:
            server.close()
        self.write_status()


def main():
    parser = argparse.ArgumentParser(description="relay that cuts its connections on SIGUSR1")
    parser.add_argument("--target", required=True, help="HOST:PORT to relay to")
    parser.add_argument("--status", required=True, help="file rewritten with the counts")
    parser.add_argument("names", nargs="+", help="NAME=PORT (0: a free port)")
    args = parser.parse_args()
    host, _, port = args.target.rpartition(":")
    names = []
    for item in args.names:
        name, _, p = item.partition("=")
        if not name or not p.isdigit():
            parser.error(f"bad NAME=PORT '{item}'")
        names.append((name, int(p)))
    try:
        asyncio.run(Relay(host, int(port), args.status).run(names))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
