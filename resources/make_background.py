#!/usr/bin/env python3
"""Makes the launcher's built-in background picture, background.png (480 x 300, RGBA).

The window draws each pixel as its colour times its alpha (>> 8), so what shows is a
dim, green-tinted night landscape: a faint aurora over hills, fading out through the
alpha channel into black rows 200 to 299, behind the status lines and the progress bar.

    make_background.py OUT.png            write the picture
    make_background.py --check PNG        exit 0 when PNG holds exactly these pixels
    make_background.py --drawn PNG X Y [X Y ...]
                                          print "R G B" of each pixel (X, Y) as the window draws it

Only the standard library is used; the output is the same on every run.
"""
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 480, 300
FADE_START, BLACK_FROM = 150, 200


class Lcg:
    """Small deterministic generator (numbers from Numerical Recipes)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state >> 8


def ridge(x, base, parts):
    return base + sum(a * math.sin(x / p + ph) for a, p, ph in parts)


def clamp(v):
    return max(0, min(255, int(round(v))))


def make_pixels():
    """Rows of (r, g, b, a) tuples."""
    rng = Lcg(0x5EED)
    stars = {}
    for _ in range(260):
        x, y = rng.next() % WIDTH, rng.next() % 140
        stars[(x, y)] = 90 + rng.next() % 150

    far = [ridge(x, 128, [(9, 37.0, 0.3), (5, 13.0, 1.1), (3, 6.0, 2.0)]) for x in range(WIDTH)]
    near = [ridge(x, 156, [(12, 53.0, 2.2), (6, 19.0, 0.4), (2, 7.0, 1.5)]) for x in range(WIDTH)]

    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            if y >= BLACK_FROM:
                row.append((0, 0, 0, 0))
                continue
            # Sky: deep teal at the top, greener towards the horizon.
            t = y / BLACK_FROM
            r, g, b = 6 + 10 * t, 26 + 40 * t, 30 + 12 * t
            # Aurora: a wavering curtain of green light.
            centre = 52 + 14 * math.sin(x / 47.0) + 7 * math.sin(x / 16.0 + 0.8)
            d = y - centre
            glow = math.exp(-(d * d) / (2 * 11.0 ** 2)) if d < 0 else math.exp(-(d * d) / (2 * 30.0 ** 2))
            glow *= 0.55 + 0.45 * (0.5 + 0.5 * math.sin(x / 9.0 + 0.5 * math.sin(x / 31.0)))
            r, g, b = r + 28 * glow, g + 105 * glow, b + 50 * glow
            s = stars.get((x, y))
            if s is not None and y < centre - 6:
                r, g, b = max(r, s * 0.8), max(g, s), max(b, s * 0.85)
            # Hills: a far grey-green range and a near dark one.
            if y >= far[x]:
                shade = 1.0 - (y - far[x]) / 80.0
                r, g, b = 10 + 8 * shade, 34 + 26 * shade, 22 + 10 * shade
            if y >= near[x]:
                r, g, b = 4, 16, 10
            # Fade into black through the alpha channel.
            if y < FADE_START:
                a = 255
            else:
                a = 255 * (BLACK_FROM - y) / (BLACK_FROM - FADE_START)
            row.append((clamp(r), clamp(g), clamp(b), clamp(a)))
        rows.append(row)
    return rows


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(rows):
    raw = bytearray()
    for row in rows:
        line = bytes(v for px in row for v in px)
        raw.append(1)  # filter "Sub": each byte minus the byte 4 to its left
        raw.extend(line[i] if i < 4 else (line[i] - line[i - 4]) & 0xFF for i in range(len(line)))
    ihdr = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def decode_png(data):
    """Decodes an 8-bit RGBA, non-interlaced PNG into rows of (r, g, b, a)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, width = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise ValueError("not 8-bit RGBA without interlace")
        elif kind == b"IDAT":
            idat += body
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[4 * x:4 * x + 4]) for x in range(width)])
        prev = line
    return rows


def main(argv):
    if len(argv) == 2 and not argv[1].startswith("--"):
        with open(argv[1], "wb") as out:
            out.write(encode_png(make_pixels()))
        return 0
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], "rb") as f:
            same = decode_png(f.read()) == make_pixels()
        print("background picture matches its generator" if same else "background picture differs")
        return 0 if same else 1
    if len(argv) >= 5 and len(argv) % 2 == 1 and argv[1] == "--drawn":
        with open(argv[2], "rb") as f:
            rows = decode_png(f.read())
        for x, y in zip(argv[3::2], argv[4::2]):
            r, g, b, a = rows[int(y)][int(x)]
            print((r * a) >> 8, (g * a) >> 8, (b * a) >> 8)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
