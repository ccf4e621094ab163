#!/usr/bin/python3
"""Update server for the updater tests: serves a folder on 127.0.0.1:80 over HTTP/1.0.

usage: update_server.py FOLDER REQUEST_LOG [FAILING_PATH ...]
Every request path is appended to REQUEST_LOG (one a line) before it is answered; the
paths named after it are answered with status 500.
"""
import functools
import http.server
import sys

folder, request_log, failing = sys.argv[1], sys.argv[2], set(sys.argv[3:])


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with open(request_log, "a") as log:
            log.write(self.path + "\n")
        if self.path in failing:
            self.send_error(500, "Scripted failure")
            return
        super().do_GET()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 80), functools.partial(Handler, directory=folder))
print("ready", flush=True)
server.serve_forever()
