#!/usr/bin/python3
"""Runs a command and counts how often it wrote one file, without tracing it (a traced
program cannot run its leak check): inotify reports each close of the file after an open
for writing (IN_CLOSE_WRITE), seen on the file's folder, which must exist. The opens are
watched too: inotify merges an event into an equal one still queued right before it, and
an open always stands between two such closes.

    count_file_writes.py FILE COUNT_FILE COMMAND [ARG...]

Writes the count into COUNT_FILE when COMMAND has ended, and exits with COMMAND's status
(128 + the signal for one that a signal ended). Only the command should write FILE meanwhile.
When it cannot count (the folder cannot be watched, the command cannot be started, events
were lost) it says so and exits with 125, a code of its own, so that its failure never
passes for the command's own end.
"""
import ctypes
import errno
import os
import struct
import subprocess
import sys

IN_CLOSE_WRITE = 0x00000008
IN_OPEN = 0x00000020
IN_Q_OVERFLOW = 0x00004000
IN_NONBLOCK = os.O_NONBLOCK
IN_CLOEXEC = os.O_CLOEXEC
OWN_FAILURE = 125
EVENT = struct.Struct("iIII")  # wd, mask, cookie, length of the name that follows


def fail(message):
    print("count_file_writes.py: " + message, file=sys.stderr)
    sys.exit(OWN_FAILURE)


def main():
    if len(sys.argv) < 4:
        fail(__doc__)
    path, count_file, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    folder, name = os.path.split(os.path.abspath(path))
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
    if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), IN_OPEN | IN_CLOSE_WRITE) < 0:
        fail("cannot watch %s: %s" % (folder, os.strerror(ctypes.get_errno())))

    try:
        status = subprocess.call(command)
    except OSError as e:
        fail("cannot run %s: %s" % (command[0], e))
    if status < 0:
        status = 128 - status

    # The command has ended, and with it every close it made: all its events are queued.
    writes = 0
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError as e:
            if e.errno == errno.EAGAIN:
                break
            raise
        offset = 0
        while offset < len(data):
            _, mask, _, length = EVENT.unpack_from(data, offset)
            offset += EVENT.size
            event_name = data[offset:offset + length].rstrip(b"\0").decode("latin-1")
            offset += length
            if mask & IN_Q_OVERFLOW:
                fail("events were lost (the command's exit code was %d)" % status)
            if mask & IN_CLOSE_WRITE and event_name == name:
                writes += 1
    with open(count_file, "w") as f:
        f.write("%d\n" % writes)
    sys.exit(status)


if __name__ == "__main__":
    main()
