#!/usr/bin/python3
"""Reads strace output (strace -f -e trace=connect,sendto,sendmsg,sendmmsg) and reports
every call that reached an address off this machine.

    sockets_on_loopback.py [--strict] TRACE...

Local: AF_UNIX (the X server), AF_NETLINK (the kernel), AF_UNSPEC (a disconnect),
AF_INET in 127.0.0.0/8 or the unspecified address (which Linux takes as loopback), AF_INET6
::1, :: and ::ffff:127.x.x.x. Any other address counts as having left the machine unless
the call failed with ENETUNREACH: in a private network namespace that holds loopback alone
there is no route off the machine, and the kernel refuses at once.

--strict: an address off the machine counts even when the call was refused, for runs that
have no reason to try one at all (the update host resolves to 127.0.0.1, as in the demo
server's namespace, or no update run starts): there a refused try, such as a name lookup
sent to a name server, is the fault that the private namespace merely hides.

Prints one line per call that left, then a summary per trace; exits 1 when any call left
or a trace holds no call at all (nothing was traced).
"""
import ipaddress
import re
import sys

CALLS = ("connect", "sendto", "sendmsg", "sendmmsg")
LINE = re.compile(r"^(?:\[pid\s+)?(\d+)\]?\s+(.*)$")
START = re.compile(r"^(%s)\((.*)$" % "|".join(CALLS))
RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>(.*)$")
FAMILY = re.compile(r"sa_family=(AF_\w+)")
INET = re.compile(r'sin_addr=inet_addr\("([^"]+)"\)')
INET6 = re.compile(r'inet_pton\(AF_INET6, "([^"]+)"')
RESULT = re.compile(r"\)\s+=\s+(-?\d+|\?)(?:\s+(E\w+))?")


def calls(path):
    """Yields (pid, name, whole call text) for each traced call, joining the parts of a
    call that another thread interrupted ("<unfinished ...>" ... "<... resumed>")."""
    pending = {}
    for raw in open(path, encoding="latin-1"):
        m = LINE.match(raw.rstrip("\n"))
        if not m:
            continue
        pid, text = m.groups()
        r = RESUMED.match(text)
        if r:
            name, rest = r.groups()
            if pid in pending and pending[pid][0] == name:
                yield pid, name, pending.pop(pid)[1] + rest
            continue
        s = START.match(text)
        if not s:
            continue
        if text.endswith("<unfinished ...>"):
            pending[pid] = (s.group(1), text[: -len("<unfinished ...>")])
        else:
            yield pid, s.group(1), text


def local_inet(address):
    try:
        ip = ipaddress.ip_address(address)
    except ValueError:
        return False
    if ip.version == 6 and ip.ipv4_mapped is not None:
        ip = ip.ipv4_mapped
    return ip.is_loopback or ip.is_unspecified


def check(path, strict=False):
    """Returns (calls seen, calls stopped by the namespace, lines of calls that left)."""
    seen = stopped = 0
    left = []
    for pid, name, text in calls(path):
        seen += 1
        result = RESULT.search(text)
        error = result.group(2) if result else None
        inet = iter(INET.findall(text))
        inet6 = iter(INET6.findall(text))
        off = []
        for family in FAMILY.findall(text):
            if family in ("AF_UNIX", "AF_LOCAL", "AF_NETLINK", "AF_UNSPEC"):
                continue
            if family == "AF_INET":
                address = next(inet, "?")
            elif family == "AF_INET6":
                address = next(inet6, "?")
            else:
                address = family
            if not local_inet(address):
                off.append(address)
        if not off:
            continue
        if error == "ENETUNREACH" and not strict:
            stopped += 1
        else:
            left.append("%s: pid %s %s to %s: %s" % (path, pid, name, ", ".join(off), text[:300]))
    return seen, stopped, left


def main():
    paths = sys.argv[1:]
    strict = paths[:1] == ["--strict"]
    if strict:
        paths = paths[1:]
    if not paths:
        sys.exit(__doc__)
    bad = False
    for path in paths:
        seen, stopped, left = check(path, strict)
        for line in left:
            print(("OFF LOOPBACK - " if strict else "LEFT THE MACHINE - ") + line)
        if strict:
            print("%s: %d socket calls, %d to an address off loopback" % (path, seen, len(left)))
        else:
            print("%s: %d socket calls, %d off loopback and refused in the private namespace, %d left the machine"
                  % (path, seen, stopped, len(left)))
        if left or seen == 0:
            bad = True
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
