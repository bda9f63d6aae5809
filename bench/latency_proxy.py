#!/usr/bin/env python3
"""An HTTPS front for a local HTTP server that behaves like a player's line: every request waits
DELAY_MS before it is passed on, and all answers together share RATE_MB_S megabytes per second.

Usage: latency_proxy.py LISTEN_PORT UPSTREAM_PORT CERT KEY [DELAY_MS [RATE_MB_S]]

Listens on 127.0.0.1:LISTEN_PORT with TLS (CERT and KEY in PEM) and forwards each HTTP/1.1 GET to
127.0.0.1:UPSTREAM_PORT on a connection of its own per client connection, keeping both alive
between requests. The delay is per request, so a client that reuses its connections still pays
it for every file; the rate is one budget for every connection at once, so more connections do
not make the line faster. Answers must carry a Content-Length (a static file server's do).
Prints "ready" once it listens; stops on SIGTERM.
"""
import asyncio
import signal
import ssl
import sys
import time

# Bytes taken from the server and put on the line at once: small enough for a smooth share among
# connections (5 ms of the line at 50 MB/s), large enough to keep the proxy's own work per byte low.
CHUNK = 256 * 1024
HEAD_LIMIT = 64 * 1024


class Line:
    """A shared line of fixed throughput: a chunk may go once the ones before it have passed."""

    def __init__(self, bytes_per_second):
        self.rate = bytes_per_second
        self.free_at = time.monotonic()

    async def send(self, writer, data):
        now = time.monotonic()
        start = max(now, self.free_at)
        self.free_at = start + len(data) / self.rate
        if start > now:
            await asyncio.sleep(start - now)
        writer.write(data)
        await writer.drain()


def content_length(head):
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            return int(value.strip())
    return 0


def wants_close(head):
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"connection" and value.strip().lower() == b"close":
            return True
    return False


def keep_alive(head):
    """The request head with any Connection header replaced by keep-alive, for the upstream."""
    lines = [line for line in head.split(b"\r\n") if line]
    kept = [lines[0]] + [
        line for line in lines[1:] if line.partition(b":")[0].strip().lower() != b"connection"
    ]
    return b"\r\n".join(kept + [b"Connection: keep-alive", b"", b""])


class Proxy:
    def __init__(self, upstream_port, delay, line):
        self.upstream_port = upstream_port
        self.delay = delay
        self.line = line

    async def serve(self, client_reader, client_writer):
        upstream = None
        try:
            while True:
                try:
                    head = await client_reader.readuntil(b"\r\n\r\n")
                except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
                    return
                await asyncio.sleep(self.delay)
                if upstream is None:
                    upstream = await asyncio.open_connection("127.0.0.1", self.upstream_port,
                                                             limit=2 * CHUNK)
                up_reader, up_writer = upstream
                up_writer.write(keep_alive(head))
                await up_writer.drain()
                answer = await up_reader.readuntil(b"\r\n\r\n")
                await self.line.send(client_writer, answer)
                left = 0 if head.startswith(b"HEAD ") else content_length(answer)
                while left > 0:
                    data = await up_reader.read(min(CHUNK, left))
                    if not data:
                        return
                    left -= len(data)
                    await self.line.send(client_writer, data)
                if wants_close(head) or wants_close(answer):
                    return
        except (ConnectionError, asyncio.IncompleteReadError, ssl.SSLError):
            return
        finally:
            if upstream is not None:
                upstream[1].close()
            client_writer.close()


async def main():
    listen_port, upstream_port = int(sys.argv[1]), int(sys.argv[2])
    cert, key = sys.argv[3], sys.argv[4]
    delay = (float(sys.argv[5]) if len(sys.argv) > 5 else 30.0) / 1000
    rate = (float(sys.argv[6]) if len(sys.argv) > 6 else 50.0) * 1e6
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    proxy = Proxy(upstream_port, delay, Line(rate))
    server = await asyncio.start_server(proxy.serve, "127.0.0.1", listen_port, ssl=context,
                                        limit=HEAD_LIMIT)
    stop = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set)
    print("ready", flush=True)
    async with server:
        await stop.wait()


asyncio.run(main())
