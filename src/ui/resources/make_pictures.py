#!/usr/bin/env python3
"""Writes the program's own small pictures into this folder: the flag of a country the program
has no flag for, and the pictures of the server choice's "Nearest Place"/"Any Country" and
"Last Session" entries, and the tray's three padlocks.

The PNGs are checked in; run this only to change them. Output is deterministic. Shapes are
sampled 8 x 8 times per pixel, so their edges are smooth without a drawing library.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 8


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a)."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(channel for pixel in row for channel in pixel) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def over(below, colour, coverage):
    """Porter-Duff 'over' of a colour with the given coverage (0..1) on a premultiplied pixel."""
    r, g, b, a = below
    alpha = coverage * (colour[3] / 255.0 if len(colour) > 3 else 1.0)
    return (
        colour[0] * alpha + r * (1 - alpha),
        colour[1] * alpha + g * (1 - alpha),
        colour[2] * alpha + b * (1 - alpha),
        alpha + a * (1 - alpha),
    )


def render(width, height, layers, scale=1):
    """layers: (colour, inside(x, y)) painted in order; x, y in pixels, (0, 0) the top left corner.
    scale: device pixels per pixel, for the sharper pictures of screens with more dots per inch."""
    width, height = width * scale, height * scale
    image = [[(0.0, 0.0, 0.0, 0.0)] * width for _ in range(height)]
    for colour, inside in layers:
        for y in range(height):
            for x in range(width):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if inside((x + (sx + 0.5) / SAMPLES) / scale, (y + (sy + 0.5) / SAMPLES) / scale):
                            hits += 1
                if hits:
                    image[y][x] = over(image[y][x], colour, hits / (SAMPLES * SAMPLES))
    rows = []
    for row in image:
        out = []
        for r, g, b, a in row:
            if a <= 0:
                out.append((0, 0, 0, 0))
            else:
                out.append(tuple(min(255, round(c / a)) for c in (r, g, b)) + (min(255, round(a * 255)),))
        rows.append(out)
    return rows


def disc(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius**2


def ring(cx, cy, inner, outer):
    return lambda x, y: inner**2 <= (x - cx) ** 2 + (y - cy) ** 2 <= outer**2


def segment(x1, y1, x2, y2, width):
    def inside(x, y):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)) <= width / 2

    return inside


def box(left, top, right, bottom):
    return lambda x, y: left <= x < right and top <= y < bottom


def unknown_flag(scale):
    # Grey like a flag with its colours gone, a darker edge, and a bold white question mark.
    mark = [
        ".XXXX.",
        "XX..XX",
        "....XX",
        "...XX.",
        "..XX..",
        "..XX..",
        "......",
        "..XX..",
        "..XX..",
    ]
    grey, edge, white = (150, 150, 150), (104, 104, 104), (255, 255, 255)

    def in_mark(x, y):
        column, row = int(x) - 5, int(y) - 1
        return 0 <= row < len(mark) and 0 <= column < len(mark[row]) and mark[row][column] == "X"

    return render(16, 11, [(edge, box(0, 0, 16, 11)), (grey, box(1, 1, 15, 10)), (white, in_mark)], scale)


def nearest_place(scale):
    # A target: where the nearest server is, or any place at all.
    red, white, dark = (200, 30, 30), (255, 255, 255), (60, 60, 60)
    c = 8.0
    return render(
        16,
        16,
        [
            (white, disc(c, c, 6.5)),
            (red, ring(c, c, 4.6, 6.5)),
            (red, disc(c, c, 2.0)),
            (dark, segment(c, 0.0, c, 4.6, 2.0)),
            (dark, segment(c, 11.4, c, 16.0, 2.0)),
            (dark, segment(0.0, c, 4.6, c, 2.0)),
            (dark, segment(11.4, c, 16.0, c, 2.0)),
        ],
        scale,
    )


def last_session(scale):
    # A clock: the server of the last session.
    rim, face, hands = (30, 70, 150), (255, 255, 255), (20, 20, 20)
    c = 8.0
    return render(
        16,
        16,
        [
            (face, disc(c, c, 7.2)),
            (rim, ring(c, c, 5.8, 7.4)),
            (hands, segment(c, c, c, 3.2, 2.0)),
            (hands, segment(c, c, 11.5, c + 2.0, 1.8)),
            (hands, disc(c, c, 1.3)),
        ],
        scale,
    )


def padlock(body, closed, scale):
    # The tray's icons: a padlock, shut while the connection is encrypted, open otherwise.
    shackle, keyhole = (70, 70, 70), (30, 30, 30)
    lift = 0.0 if closed else 4.0

    def arch(x, y):
        return ring(16.0, 12.0 - lift, 5.5, 9.0)(x, y) and y <= 12.0 - lift

    legs = [box(7.0, 12.0 - lift, 10.5, 16.0)]
    if closed:
        legs.append(box(21.5, 12.0, 25.0, 16.0))
    layers = [(shackle, arch)] + [(shackle, leg) for leg in legs]
    layers += [
        (body, box(4.0, 15.0, 28.0, 30.0)),
        (keyhole, disc(16.0, 21.0, 2.4)),
        (keyhole, box(15.0, 21.0, 17.0, 26.0)),
    ]
    return render(32, 32, layers, scale)


def tray_connected(scale):
    return padlock((40, 150, 60), True, scale)


def tray_disconnected(scale):
    return padlock((150, 150, 150), False, scale)


def tray_unencrypted(scale):
    return padlock((230, 140, 20), False, scale)


if __name__ == "__main__":
    for name, (width, height, make) in {
        "unknown-flag.png": (16, 11, unknown_flag),
        "nearest-place.png": (16, 16, nearest_place),
        "last-session.png": (16, 16, last_session),
        "tray-connected.png": (32, 32, tray_connected),
        "tray-disconnected.png": (32, 32, tray_disconnected),
        "tray-unencrypted.png": (32, 32, tray_unencrypted),
    }.items():
        write_png(os.path.join(HERE, name), width, height, make(1))
        # Qt takes NAME@2x.png for screens of twice the usual dots per inch. The flags have none,
        # so neither has the flag of a country without one.
        if name != "unknown-flag.png":
            write_png(os.path.join(HERE, name.replace(".png", "@2x.png")), width * 2, height * 2, make(2))
