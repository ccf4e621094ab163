#!/usr/bin/env python3
"""Scripted hostile update server for the launcher's end-to-end tests.

Serves the files under a site folder (the URL path is the file path below it, like a web
root) and answers chosen paths with a fault instead of a clean response.

  hostile_update_server.py --root DIR [--port N] [--faults FILE] [--log FILE]

--port 0 (the default) picks a free port; the port in use is printed on the first line of
stdout. A test that needs port 80 of the update host runs this inside a private network
namespace and passes --port 80. The server runs until it is killed.

The faults file is read again for every request, so a test changes the faults between
launcher runs without restarting the server. One fault per line, "PATH KIND [ARG]"; PATH
is the decoded URL path, or "*" for every path without a line of its own. Kinds:

  ok              200 with Content-Length and the file (also for paths not listed)
  short [N]       Content-Length of the whole file, its first N bytes (default: half),
                  then an orderly close
  cut [N]         no Content-Length, the first N bytes (default: half), orderly close
  clen EXPR       Content-Length EXPR (a Python integer expression in which size is the
                  file's size), then the whole file, then an orderly close
  extra NAME      the clean response followed, in the same write, by a second 200
                  response carrying the site file NAME; the connection then stays open
                  for 5 seconds
  rate N          the clean response with its body at N bytes per second
  trickle_body    Content-Length of the file, then the body at 1 byte per second
  trickle_head    the status line, then the header section at 1 byte per second
  endless_chunked [N]  chunked body that never ends, N bytes per second (default 20000)
  endless_size_line    chunked body whose second size line, "1;ext=" and filler, never
                  ends, as fast as the client takes it
  endless_chunk_end    chunked body whose line after its second chunk's data never ends,
                  as fast as the client takes it
                  (both after a first chunk of the file's first 32 KiB: of a file that
                  large, that leaves the body's framing more room than one framing line
                  may take)
  endless_trailer the file as a chunked body, the last chunk, then trailer lines without
                  end, as fast as the client takes them
  framing_flood [N]    the file as a chunked body of one-byte chunks, each size line
                  carrying a chunk extension of N bytes (default 250000), as fast as the
                  client takes them
  endless_headers header lines without end, as fast as the client takes them
  endless_list    a gzip stream of valid list records without end, as fast as the
                  client takes them

Endless and trickled answers stop after 600 seconds at most. Every request is logged to
the log file, when it arrives, as an access-log line: "127.0.0.1 - - [time] "GET PATH
HTTP/1.1" STATUS 0 KIND", so that field 7 is the raw path and field 9 the status.
"""
import argparse
import hashlib
import os
import socketserver
import threading
import time
import urllib.parse
import zlib

GUARD_SECONDS = 600
options = None
log_lock = threading.Lock()


def read_faults():
    faults = {}
    try:
        with open(options.faults, encoding="latin-1") as f:
            for raw in f:
                raw = raw.rstrip("\n")
                if not raw.strip():
                    continue
                parts = raw.split(" ", 2)
                path = urllib.parse.unquote(parts[0], encoding="latin-1")
                faults[path] = parts[1:]
    except (OSError, TypeError):
        pass
    return faults


def log_request(raw_path, status, kind):
    if not options.log:
        return
    stamp = time.strftime("%d/%b/%Y:%H:%M:%S +0000", time.gmtime())
    with log_lock, open(options.log, "a", encoding="latin-1") as f:
        f.write('127.0.0.1 - - [%s] "GET %s HTTP/1.1" %d 0 %s\n'
                % (stamp, raw_path, status, kind))


def list_records():
    """Valid list records without end: hash, size, name."""
    n = 0
    while True:
        name = "client_endless_%d" % n
        digest = hashlib.sha1(name.encode()).hexdigest()
        yield ("%s %10d %s\n" % (digest, 1000 + n % 5000, name)).encode()
        n += 1


class Handler(socketserver.BaseRequestHandler):
    no_file_kinds = ("trickle_head", "endless_headers", "endless_list", "endless_chunked")

    def send(self, data):
        self.request.sendall(data)

    def head(self, status, extra=""):
        reason = "OK" if status == 200 else "Other"
        self.request.sendall(("HTTP/1.1 %d %s\r\n%s\r\n" % (status, reason, extra)).encode())

    def trickle(self, data, per_second, piece=1):
        """Sends data at per_second bytes per second, in pieces of piece bytes."""
        start = time.monotonic()
        for i in range(0, len(data), piece):
            due = start + i / per_second
            delay = due - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            if time.monotonic() - start > GUARD_SECONDS:
                return
            self.send(data[i:i + piece])

    def handle(self):
        s = self.request
        s.settimeout(GUARD_SECONDS)
        data = b""
        while b"\r\n\r\n" not in data and len(data) < 65536:
            part = s.recv(4096)
            if not part:
                return
            data += part
        words = data.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
        raw_path = words[1] if len(words) > 1 else "/"
        path = urllib.parse.unquote(raw_path, encoding="latin-1")
        faults = read_faults()
        fault = faults.get(path, faults.get("*", ["ok"]))
        kind = fault[0]
        arg = fault[1] if len(fault) > 1 else None

        body = None
        file_path = os.path.join(options.root, path.lstrip("/"))
        if os.path.isfile(file_path):
            with open(file_path, "rb") as f:
                body = f.read()
        # Logged before the answer, which may take long or never end.
        status = 200
        if body is None and kind not in self.no_file_kinds:
            status = 404
        log_request(raw_path, status, kind)
        try:
            self.answer(kind, arg, body)
        except OSError:
            pass  # the client went away
        finally:
            try:
                s.close()
            except OSError:
                pass

    def answer(self, kind, arg, body):
        """Sends the answer of one fault kind."""
        s = self.request
        if kind == "trickle_head":
            s.sendall(b"HTTP/1.1 200 OK\r\n")
            self.trickle(b"X-Slow: " + b"a" * 100000 + b"\r\n\r\n", 1)
            return
        if kind == "endless_headers":
            s.sendall(b"HTTP/1.1 200 OK\r\n")
            start = time.monotonic()
            n = 0
            while time.monotonic() - start < GUARD_SECONDS:
                self.send(b"".join(b"X-Filler-%d: %s\r\n" % (n + i, b"h" * 60) for i in range(100)))
                n += 100
            return
        if kind == "endless_list":
            self.head(200)
            packer = zlib.compressobj(9, zlib.DEFLATED, 31)
            start = time.monotonic()
            records = list_records()
            while time.monotonic() - start < GUARD_SECONDS:
                block = b"".join(next(records) for _ in range(2000))
                self.send(packer.compress(block) + packer.flush(zlib.Z_SYNC_FLUSH))
            return
        if kind == "endless_chunked":
            rate = int(arg) if arg else 20000
            self.head(200, "Transfer-Encoding: chunked\r\n")
            start = time.monotonic()
            piece = max(1, rate // 10)
            n = 0
            while time.monotonic() - start < GUARD_SECONDS:
                due = start + n * piece / rate
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                self.send(b"%x\r\n" % piece + b"c" * piece + b"\r\n")
                n += 1
            return

        if body is None:
            self.head(404, "Content-Length: 10\r\n")
            self.send(b"not found\n")
            return
        size = len(body)
        if kind == "short":
            self.head(200, "Content-Length: %d\r\n" % size)
            self.send(body[:int(arg) if arg else size // 2])
        elif kind == "cut":
            self.head(200)
            self.send(body[:int(arg) if arg else size // 2])
        elif kind == "clen":
            length = eval(arg, {"__builtins__": {}}, {"size": size})
            self.head(200, "Content-Length: %d\r\n" % length)
            self.send(body)
        elif kind == "extra":
            with open(os.path.join(options.root, arg.lstrip("/")), "rb") as f:
                second = f.read()
            first = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size + body
            s.sendall(first + b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(second) + second)
            time.sleep(5)
        elif kind == "rate":
            self.head(200, "Content-Length: %d\r\n" % size)
            rate = int(arg)
            self.trickle(body, rate, max(1, rate // 20))
        elif kind == "trickle_body":
            self.head(200, "Content-Length: %d\r\n" % size)
            self.trickle(body, 1)
        elif kind == "framing_flood":
            self.head(200, "Transfer-Encoding: chunked\r\n")
            size_line = b"1;" + b"e" * (int(arg) if arg else 250000) + b"\r\n"
            start = time.monotonic()
            for i in range(size):
                if time.monotonic() - start > GUARD_SECONDS:
                    return
                self.send(size_line + body[i:i + 1] + b"\r\n")
            self.send(b"0\r\n\r\n")
        elif kind in ("endless_size_line", "endless_chunk_end", "endless_trailer"):
            self.head(200, "Transfer-Encoding: chunked\r\n")
            first_chunk = b"%x\r\n" % min(size, 32768) + body[:32768] + b"\r\n"
            if kind == "endless_size_line":
                self.send(first_chunk + b"1;ext=")
                filler = lambda n: b"e" * 65536
            elif kind == "endless_chunk_end":
                self.send(first_chunk + b"1\r\nA")
                filler = lambda n: b"e" * 65536
            else:
                for i in range(0, size, 4096):
                    piece = body[i:i + 4096]
                    self.send(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.send(b"0\r\n")
                filler = lambda n: b"".join(b"X-Trailer-%d: %s\r\n" % (n + i, b"t" * 60)
                                            for i in range(1000))
            start = time.monotonic()
            n = 0
            while time.monotonic() - start < GUARD_SECONDS:
                self.send(filler(n))
                n += 1000
        else:
            self.head(200, "Content-Length: %d\r\n" % size)
            self.send(body)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global options
    parser = argparse.ArgumentParser(description="Scripted hostile update server")
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--faults")
    parser.add_argument("--log")
    options = parser.parse_args()
    server = Server(("127.0.0.1", options.port), Handler)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
