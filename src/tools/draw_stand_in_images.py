#!/usr/bin/env python3
"""Draws the program's own stand-in images (regency logo, electronic signature) as PNGs.

Only the Python standard library is used, so the images can be redrawn anywhere:
    python3 src/tools/draw_stand_in_images.py webui/static
"""
import math
import struct
import sys
import zlib
from pathlib import Path


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter type: none
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    Path(path).write_bytes(png)


def logo(x, y, size=256):
    # A shield: flat top, sides curving to a point; green field, gold border, gold star.
    u = (x + 0.5) / size * 2 - 1   # -1..1
    v = (y + 0.5) / size           # 0..1
    half = 0.86 if v < 0.55 else 0.86 * math.sqrt(max(0.0, 1 - ((v - 0.55) / 0.41) ** 2))
    if v < 0.06 or v > 0.96 or abs(u) > half:
        return (0, 0, 0, 0)
    inner = 0.86 - 0.07 if v < 0.55 else max(0.0, half - 0.07)
    if v < 0.11 or abs(u) > inner or v > 0.91:
        return (212, 175, 55, 255)
    # five-pointed star centred at (0, 0.42)
    dx, dy = u, (v - 0.42) * 2
    r = math.hypot(dx, dy)
    a = math.atan2(dx, -dy)
    k = (a % (2 * math.pi / 5)) / (2 * math.pi / 5)
    edge = 0.42 * (0.45 + 0.55 * abs(2 * k - 1))
    if r < edge:
        return (212, 175, 55, 255)
    band = 0.70 < v < 0.76
    return (255, 255, 255, 255) if band else (22, 110, 64, 255)


def signature(x, y, width=360, height=140):
    # A looping pen stroke in dark blue on a transparent ground.
    t = x / width
    cy = height * (0.55 - 0.18 * math.sin(t * 9.5) * (1 - t * 0.6) - 0.1 * t)
    under = abs(y - height * 0.82) < 1.6 and 0.15 < t < 0.85
    if abs(y - cy) < 2.2 or under:
        return (20, 40, 120, 255)
    return (0, 0, 0, 0)


if __name__ == "__main__":
    out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    out.mkdir(parents=True, exist_ok=True)
    write_png(out / "logo-pemda.png", 256, 256, logo)
    write_png(out / "ttd-elektronik.png", 360, 140, signature)
