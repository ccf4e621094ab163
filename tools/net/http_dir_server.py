#!/usr/bin/python3
"""python's http.server serving FOLDER on 127.0.0.1, on a port that the system picks.

usage: http_dir_server.py FOLDER
Binds port 0, prints the port it got on the first line of stdout and serves (HTTP/1.0, as
`python3 -m http.server` does) until it is killed.
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()
