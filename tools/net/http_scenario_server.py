#!/usr/bin/python3
"""Loopback HTTP server with scripted answers for the downloader tests.

Prints its port on the first line of stdout and serves until stdin closes or it is killed.
The path picks the answer:
  /len/N        200, Content-Length N, body of pattern bytes
  /close/N      200 without a length, N bytes, then an orderly close
  /chunked/N    200 chunked (pieces of 1000), with a trailer line
  /cut-chunked  200 chunked, closes inside the second chunk
  /bad-chunked  200 chunked, a first chunk, then a size line that is no number
  /status/C     status C with a short body
  /short/N      Content-Length N, half of it, then an orderly close
  /reset/N      Content-Length N, half of it, then a reset
  /hangup       reads the request and closes without answering
  /echo         200 whose body is the request as received
  /late/MS      waits MS milliseconds, then answers like /len/100
  /stall        reads the request and never answers (closes after HOLD_SECONDS)
  /whole/NAME   200 without a length: the file NAME of the folder given as the first
                argument, then an orderly close
  /extra/N      200, Content-Length N, and in the same send a second response and junk
  /chunked-extra/N  200 chunked (pieces of 1000) with a trailer, and in the same send a
                second response
  /trickle/N/P/MS   200, Content-Length N, then P bytes every MS milliseconds
  /trickle-head/P/MS  a status line, then header lines at P bytes every MS milliseconds,
                never ending
  /endless/P    200 without a length, P-byte pieces for ever
  /endless-chunked/P  200 chunked, P-byte chunks for ever
Answers with a known end keep the connection open for HOLD_SECONDS afterwards: a client
that waits for the close instead of stopping at the end takes that long, far past the
tests' hang guards of a minute.
"""
import socket
import socketserver
import struct
import sys
import threading
import time

HOLD_SECONDS = 120


def pattern(n):
    return bytes((i * 7 + (i >> 8)) & 0xFF for i in range(n))


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            self.answer()
        except OSError:
            pass  # the client went away

    def answer(self):
        s = self.request
        s.settimeout(HOLD_SECONDS)
        data = b""
        while b"\r\n\r\n" not in data:
            part = s.recv(4096)
            if not part:
                return
            data += part
        line = data.split(b"\r\n", 1)[0].decode("latin-1")
        path = line.split(" ")[1] if len(line.split(" ")) > 1 else "/"
        parts = path.strip("/").split("/")
        kind = parts[0]
        numbers = [int(p) for p in parts[1:] if p.isdigit()] + [0, 0, 0]
        arg = numbers[0]

        def head(status=200, extra=""):
            s.sendall(("HTTP/1.1 %d X\r\n%s\r\n" % (status, extra)).encode())

        if kind == "len":
            body = pattern(arg)
            head(200, "Content-Length: %d\r\n" % arg)
            s.sendall(body)
            time.sleep(HOLD_SECONDS)  # the client must not wait for the close
        elif kind == "close":
            head(200)
            s.sendall(pattern(arg))
        elif kind == "chunked":
            head(200, "Transfer-Encoding: chunked\r\n")
            body = pattern(arg)
            for i in range(0, len(body), 1000):
                piece = body[i:i + 1000]
                s.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
            s.sendall(b"0\r\nX-Trailer: yes\r\n\r\n")
            time.sleep(HOLD_SECONDS)
        elif kind == "cut-chunked":
            head(200, "Transfer-Encoding: chunked\r\n")
            s.sendall(b"10\r\n" + b"a" * 16 + b"\r\n10\r\nabc")
        elif kind == "bad-chunked":
            head(200, "Transfer-Encoding: chunked\r\n")
            s.sendall(b"10\r\n" + b"a" * 16 + b"\r\nzz\r\n")
            time.sleep(HOLD_SECONDS)
        elif kind == "status":
            head(arg, "Content-Length: 9\r\n")
            s.sendall(b"not here\n")
        elif kind == "short":
            head(200, "Content-Length: %d\r\n" % arg)
            s.sendall(pattern(arg // 2))
        elif kind == "reset":
            head(200, "Content-Length: %d\r\n" % arg)
            s.sendall(pattern(arg // 2))
            time.sleep(0.2)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif kind == "hangup":
            pass
        elif kind == "echo":
            head(200, "Content-Length: %d\r\n" % len(data))
            s.sendall(data)
        elif kind == "late":
            time.sleep(arg / 1000.0)
            head(200, "Content-Length: 100\r\n")
            s.sendall(pattern(100))
        elif kind == "whole" and len(sys.argv) > 1 and len(parts) > 1 and "/" not in parts[1]:
            with open(sys.argv[1] + "/" + parts[1], "rb") as f:
                body = f.read()
            head(200)
            s.sendall(body)
        elif kind == "stall":
            time.sleep(HOLD_SECONDS)
        elif kind == "extra":
            second = b"HTTP/1.1 200 X\r\nContent-Length: 6\r\n\r\nSECOND"
            s.sendall(b"HTTP/1.1 200 X\r\nContent-Length: %d\r\n\r\n" % arg + pattern(arg) + second + b"junk\r\n")
            time.sleep(HOLD_SECONDS)
        elif kind == "chunked-extra":
            body = pattern(arg)
            out = b"HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\n\r\n"
            for i in range(0, len(body), 1000):
                piece = body[i:i + 1000]
                out += b"%x\r\n" % len(piece) + piece + b"\r\n"
            out += b"0\r\nX-Trailer: yes\r\n\r\nHTTP/1.1 200 X\r\nContent-Length: 6\r\n\r\nSECOND"
            s.sendall(out)
            time.sleep(HOLD_SECONDS)
        elif kind == "trickle":
            total, piece, every = numbers[0], max(numbers[1], 1), numbers[2]
            head(200, "Content-Length: %d\r\n" % total)
            body = pattern(total)
            for i in range(0, total, piece):
                time.sleep(every / 1000.0)
                s.sendall(body[i:i + piece])
        elif kind == "trickle-head":
            piece, every = max(numbers[0], 1), numbers[1]
            s.sendall(b"HTTP/1.1 200 X\r\n")
            lines = b"X-Padding: " + b"p" * 50 + b"\r\n"
            while True:
                for i in range(0, len(lines), piece):
                    time.sleep(every / 1000.0)
                    s.sendall(lines[i:i + piece])
        elif kind == "endless":
            head(200)
            block = pattern(max(arg, 1))
            while True:
                s.sendall(block)
        elif kind == "endless-chunked":
            head(200, "Transfer-Encoding: chunked\r\n")
            block = pattern(max(arg, 1))
            chunk = b"%x\r\n" % len(block) + block + b"\r\n"
            while True:
                s.sendall(chunk)
        s.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(handler):
    """Serves with handler on a fresh loopback port, printed first, until stdin closes."""
    server = Server(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    server.shutdown()


if __name__ == "__main__":
    serve(Handler)
