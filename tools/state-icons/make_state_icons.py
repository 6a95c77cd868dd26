#!/usr/bin/env python3
"""Draws the download list's three 16x16 state pictures (PNG, straight alpha) with plain Python.

0 dl_active.png  connecting / downloading: blue disc, white arrow pointing down
1 dl_wait.png    ready (waiting for a slot) and failed (waiting to be downloaded again): grey
                 disc, white clock hands
2 dl_done.png    finished: green disc, white tick

Shapes are distance functions sampled 4x4 per pixel, so the edges are smooth.
Usage: make_state_icons.py <output folder>
"""
import math
import struct
import sys
import zlib

SIZE = 16
SUB = 4


def seg_dist(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    wx, wy = px - ax, py - ay
    t = max(0.0, min(1.0, (wx * vx + wy * vy) / (vx * vx + vy * vy)))
    dx, dy = wx - t * vx, wy - t * vy
    return math.hypot(dx, dy)


def in_polyline(px, py, pts, half_width):
    return any(seg_dist(px, py, *pts[i], *pts[i + 1]) <= half_width for i in range(len(pts) - 1))


def in_triangle(px, py, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = side((px, py), a, b), side((px, py), b, c), side((px, py), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def render(disc_top, disc_bottom, mark):
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    px = x + (sx + 0.5) / SUB
                    py = y + (sy + 0.5) / SUB
                    r = math.hypot(px - 8, py - 8)
                    if r > 7.5:
                        continue
                    if mark(px, py):
                        col = (255, 255, 255)
                    elif r > 6.7:
                        # darker rim
                        col = tuple(int(c * 0.75) for c in disc_bottom)
                    else:
                        t = (py - 0.5) / 15.0
                        col = tuple(int(a + (b - a) * t) for a, b in zip(disc_top, disc_bottom))
                    acc[0] += col[0]
                    acc[1] += col[1]
                    acc[2] += col[2]
                    acc[3] += 1
            n = SUB * SUB
            a = acc[3] / n
            if acc[3]:
                row += bytes((int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]), int(round(a * 255))))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    # Four bytes a pixel (RGBA): the picture's size is that of its rows.
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]) // 4, len(rows), 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def arrow(px, py):
    return in_polyline(px, py, [(8, 3.5), (8, 9.5)], 1.2) or in_triangle(px, py, (4, 8.5), (12, 8.5), (8, 12.8))


def clock(px, py):
    return in_polyline(px, py, [(8, 3.8), (8, 8.2), (11.2, 10)], 1.0)


def tick(px, py):
    return in_polyline(px, py, [(4.3, 8.3), (7, 11), (11.8, 5.2)], 1.2)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    write_png(f"{out}/dl_active.png", render((86, 156, 240), (24, 88, 196), arrow))
    write_png(f"{out}/dl_wait.png", render((176, 180, 188), (112, 118, 130), clock))
    write_png(f"{out}/dl_done.png", render((104, 204, 96), (34, 140, 52), tick))


if __name__ == "__main__":
    main()
