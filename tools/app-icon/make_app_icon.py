#!/usr/bin/env python3
"""Draws the program's icon (PNG, straight alpha) with plain Python: a blue rounded square with a
white quill whose nib ends in a note head, 48x48 (the window and the notification area scale it).

Shapes are distance functions sampled 4x4 per pixel, so the edges are smooth; the PNG writer and
the shape helpers are the state pictures' (tools/state-icons).
Usage: make_app_icon.py <output file>
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "state-icons"))
from make_state_icons import in_polyline, write_png  # noqa: E402

SIZE = 48
SUB = 4
TOP, BOTTOM = (78, 146, 236), (22, 78, 184)


def in_rounded_square(px, py, inset, radius):
    lo, hi = inset + radius, SIZE - inset - radius
    dx = max(lo - px, 0, px - hi)
    dy = max(lo - py, 0, py - hi)
    return math.hypot(dx, dy) <= radius


def in_ellipse(px, py, cx, cy, rx, ry, turn):
    c, s = math.cos(turn), math.sin(turn)
    x, y = px - cx, py - cy
    return ((x * c + y * s) / rx) ** 2 + ((-x * s + y * c) / ry) ** 2 <= 1


def mark(px, py):
    # The note head, tilted, at the lower left; the quill's shaft rises from it to the upper right,
    # with a feather of short barbs along its upper half.
    if in_ellipse(px, py, 15.5, 34.5, 6.2, 4.4, -0.45):
        return True
    if in_polyline(px, py, [(20.5, 33), (36, 10)], 1.5):
        return True
    for i in range(5):
        t = 0.35 + i * 0.13
        x, y = 20.5 + (36 - 20.5) * t, 33 + (10 - 33) * t
        if in_polyline(px, py, [(x, y), (x + 6.5 - i * 0.6, y + 3.5 - i * 0.3)], 1.1):
            return True
    return False


def render():
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0]
            for sy in range(SUB):
                for sx in range(SUB):
                    px, py = x + (sx + 0.5) / SUB, y + (sy + 0.5) / SUB
                    if not in_rounded_square(px, py, 1, 9):
                        continue
                    if mark(px, py):
                        col = (255, 255, 255)
                    elif not in_rounded_square(px, py, 2.2, 7.8):
                        col = tuple(int(c * 0.75) for c in BOTTOM)
                    else:
                        t = py / SIZE
                        col = tuple(int(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))
                    for k in range(3):
                        acc[k] += col[k]
                    acc[3] += 1
            if acc[3]:
                n = acc[3]
                row += bytes((int(acc[0] / n), int(acc[1] / n), int(acc[2] / n), round(n * 255 / (SUB * SUB))))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def main():
    write_png(sys.argv[1] if len(sys.argv) > 1 else "quillory.png", render())


if __name__ == "__main__":
    main()
