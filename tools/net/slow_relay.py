#!/usr/bin/env python3
"""Loopback TCP relay that hands a server's bytes to its client slowly but steadily.

    slow_relay.py TARGET_PORT PIECE_BYTES EVERY_MS

Listens on 127.0.0.1, prints its port on the first line of stdout and serves until stdin
closes or it is killed. Each client is connected to 127.0.0.1:TARGET_PORT; the client's
bytes go through at once, the server's go back PIECE_BYTES at a time every EVERY_MS
milliseconds, so a TLS record arrives in many pieces. The server's close is passed on
after its last byte.
"""
import os
import socket
import socketserver
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from http_scenario_server import serve  # noqa: E402

target_port = int(sys.argv[1])
piece = int(sys.argv[2])
every = int(sys.argv[3]) / 1000.0


def upstream(client, server):
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            server.sendall(data)
    except OSError:
        pass


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        client = self.request
        try:
            server = socket.create_connection(("127.0.0.1", target_port))
        except OSError:
            return
        threading.Thread(target=upstream, args=(client, server), daemon=True).start()
        try:
            while True:
                data = server.recv(piece)
                if not data:
                    break
                time.sleep(every)
                client.sendall(data)
        except OSError:
            pass
        server.close()
        client.close()


if __name__ == "__main__":
    serve(Handler)
