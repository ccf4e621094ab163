#!/usr/bin/python3
"""Update server for the updater tests: serves a folder on 127.0.0.1:80 over HTTP/1.0.

usage: update_server.py FOLDER REQUEST_LOG [RULE ...]
Every request path is appended to REQUEST_LOG (one a line) before it is answered.
A RULE is a request path, answered with status 500, or PATH=HOW:
  PATH=nolength:N   status 200 without Content-Length, the first N bytes of the file, close
  PATH=cut:N        status 200 with the file's Content-Length, only its first N bytes, close
  PATH=slow:N       the whole file with its length, at about N bytes per second
"""
import functools
import http.server
import os
import sys
import time

folder, request_log = sys.argv[1], sys.argv[2]
rules = {}
for rule in sys.argv[3:]:
    path, _, how = rule.partition("=")
    rules[path] = how or "500"


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with open(request_log, "a") as log:
            log.write(self.path + "\n")
        how = rules.get(self.path)
        if how is None:
            super().do_GET()
        elif how == "500":
            self.send_error(500, "Scripted failure")
        else:
            kind, _, count = how.partition(":")
            with open(os.path.join(folder, self.path.lstrip("/")), "rb") as f:
                body = f.read()
            self.send_response(200)
            if kind in ("cut", "slow"):
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if kind == "slow":
                step = max(1, int(count) // 20)
                for start in range(0, len(body), step):
                    self.wfile.write(body[start : start + step])
                    self.wfile.flush()
                    time.sleep(0.05)
            else:
                self.wfile.write(body[: int(count)])
                self.wfile.flush()
            self.close_connection = True

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 80), functools.partial(Handler, directory=folder))
print("ready", flush=True)
server.serve_forever()
