#!/usr/bin/env python3
"""Writes the program's icon into this folder: sarvelo.svg for any size and sarvelo-N.png for the
sizes the desktop menus look up first. A shield, and on it a globe.

The files are checked in; run this only to change them. Output is deterministic. The SVG and the
PNGs come from the same numbers below, so the two cannot drift apart.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "src", "ui", "resources"))
from make_pictures import render, write_png  # noqa: E402  (the program's other pictures use them too)

SIZES = (16, 24, 32, 48, 64, 128, 256)
BOX = 256  # the drawing's own units

RIM, FACE, GLOBE = (23, 63, 115), (42, 110, 187), (255, 255, 255)

# The shield: straight sides down to MID, then two arcs meeting in a point. Each arc is centred on
# the level of MID beneath the opposite side, so the outline and the face inside it (an arc of the
# same centre, RIM_WIDTH shorter) stay exactly RIM_WIDTH apart.
CX, TOP, HALF_WIDTH, MID, RIM_WIDTH = 128.0, 14.0, 84.0, 96.0, 12.0
ARC_RADIUS = 2 * HALF_WIDTH

# The globe: its outline, one meridian and the equator.
GLOBE_CY, GLOBE_RADIUS, MERIDIAN_RX = 118.0, 56.0, 24.0


def shield_outline(inset):
    """(left, top, right, radius, tip) of the shield shrunk by inset on every side."""
    radius = ARC_RADIUS - inset
    tip = MID + math.sqrt(radius**2 - HALF_WIDTH**2)
    return CX - HALF_WIDTH + inset, TOP + inset, CX + HALF_WIDTH - inset, radius, tip


def inside_shield(inset):
    left, top, right, radius, _ = shield_outline(inset)

    def inside(x, y):
        if y < top or x < left or x > right:
            return False
        if y <= MID:
            return True
        return all((x - (CX + side * HALF_WIDTH)) ** 2 + (y - MID) ** 2 <= radius**2 for side in (-1, 1))

    return inside


def shield_path(inset):
    left, top, right, radius, tip = shield_outline(inset)
    arc = f"A{radius:g},{radius:g} 0 0 1"
    return f"M{left:g},{top:g} H{right:g} V{MID:g} {arc} {CX:g},{tip:.2f} {arc} {left:g},{MID:g} Z"


def stroke_width(size):
    # Thin lines vanish at the smallest sizes: at least 1.3 pixels.
    return max(10.0, 1.3 * BOX / size)


def globe_layers(width):
    half = width / 2

    def outline(x, y):
        return (GLOBE_RADIUS - half) ** 2 <= (x - CX) ** 2 + (y - GLOBE_CY) ** 2 <= (GLOBE_RADIUS + half) ** 2

    def within(rx, ry, x, y):
        return ((x - CX) / rx) ** 2 + ((y - GLOBE_CY) / ry) ** 2 <= 1

    def meridian(x, y):
        outer = within(MERIDIAN_RX + half, GLOBE_RADIUS + half, x, y)
        return outer and not within(MERIDIAN_RX - half, GLOBE_RADIUS - half, x, y)

    def equator(x, y):
        return abs(y - GLOBE_CY) <= half and abs(x - CX) <= GLOBE_RADIUS

    return [outline, meridian, equator]


def globe_shapes(size):
    # At the smallest size a meridian only blurs the globe into a blot.
    outline, meridian, equator = globe_layers(stroke_width(size))
    return [outline, equator] if size < 24 else [outline, meridian, equator]


def png(size):
    scale = BOX / size

    def scaled(inside):
        return lambda x, y: inside(x * scale, y * scale)

    layers = [(RIM, inside_shield(0)), (FACE, inside_shield(RIM_WIDTH))]
    layers += [(GLOBE, shape) for shape in globe_shapes(size)]
    return render(size, size, [(colour, scaled(inside)) for colour, inside in layers])


def svg():
    def hex_colour(rgb):
        return "#%02x%02x%02x" % rgb

    left, right = CX - GLOBE_RADIUS, CX + GLOBE_RADIUS
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{BOX}" height="{BOX}" viewBox="0 0 {BOX} {BOX}">\n'
        f'  <path d="{shield_path(0)}" fill="{hex_colour(RIM)}"/>\n'
        f'  <path d="{shield_path(RIM_WIDTH)}" fill="{hex_colour(FACE)}"/>\n'
        f'  <g fill="none" stroke="{hex_colour(GLOBE)}" stroke-width="{stroke_width(BOX):g}">\n'
        f'    <circle cx="{CX:g}" cy="{GLOBE_CY:g}" r="{GLOBE_RADIUS:g}"/>\n'
        f'    <ellipse cx="{CX:g}" cy="{GLOBE_CY:g}" rx="{MERIDIAN_RX:g}" ry="{GLOBE_RADIUS:g}"/>\n'
        f'    <path d="M{left:g},{GLOBE_CY:g} H{right:g}"/>\n'
        "  </g>\n"
        "</svg>\n"
    )


if __name__ == "__main__":
    with open(os.path.join(HERE, "sarvelo.svg"), "w", encoding="ascii") as out:
        out.write(svg())
    for size in SIZES:
        write_png(os.path.join(HERE, f"sarvelo-{size}.png"), size, size, png(size))
