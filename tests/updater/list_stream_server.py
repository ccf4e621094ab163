#!/usr/bin/env python3
"""Loopback HTTP server that streams endless compressed file lists.

Prints its port on the first line of stdout and serves until stdin closes or it is killed.
Every answer is status 200 without a length, gzip-wrapped, and never reaches the end of its
compressed stream; it stops when the client goes away, after 120 s or after 4 GiB sent.
  /records     valid list lines, one after another, for ever
  /empty       empty deflate blocks only: the stream grows, the text never does
  /long-line   one line that never ends
"""
import os
import socketserver
import sys
import threading
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "net"))
from http_scenario_server import Server  # noqa: E402

LIMIT_SECONDS = 120
LIMIT_BYTES = 4 << 30


def pieces(kind):
    n = 0
    while True:
        if kind == "records":
            yield b"".join(b"%020x %d dir/file_%09d.bin\n" % (n + i, n + i, n + i) for i in range(1000))
            n += 1000
        elif kind == "long-line":
            yield b"0123456789 5 " + b"n" * 65536
        else:
            yield b""


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        s = self.request
        s.settimeout(30)
        request = s.makefile("rb")
        kind = request.readline().split(b" ")[1].decode("latin-1").strip("/")
        while request.readline().strip():
            pass  # the header lines
        s.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n")
        deflate = zlib.compressobj(6, zlib.DEFLATED, 31)  # gzip wrapping
        sent = 0
        start = time.monotonic()
        try:
            for text in pieces(kind):
                out = deflate.compress(text) + deflate.flush(zlib.Z_SYNC_FLUSH)
                if kind == "empty":
                    out += b"\x00\x00\x00\xff\xff" * 4096  # empty stored blocks
                s.sendall(out)
                sent += len(out)
                if sent > LIMIT_BYTES or time.monotonic() - start > LIMIT_SECONDS:
                    break
        except OSError:
            pass
        s.close()


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)

    def stop_when_stdin_closes():
        sys.stdin.read()
        server.shutdown()

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
