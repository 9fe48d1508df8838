#!/usr/bin/env python3
"""Draws the installer's artwork: the wizard's watermarks, its two icons and
the pictures of the directory chooser. Standard library only; the same
output every run.

    draw.py OUTDIR [--preview]

OUTDIR receives the resource files (BMP, ICO); with --preview also an
enlarged PNG of each, to look at.
"""

from __future__ import annotations

import math
import struct
import sys
import zlib
from pathlib import Path

WHITE = (255, 255, 255)

# Brand colours of the product.
TEAL = (0, 122, 135)
DEEP = (0, 71, 104)
SKY = (94, 186, 214)
PALE = (214, 238, 242)
ORANGE = (242, 146, 29)


# ---------------------------------------------------------------------------
# File formats

def _bmp(width: int, height: int, bits: int, palette: list[tuple[int, int, int]],
         rows: list[bytes]) -> bytes:
    """A bottom-up Windows bitmap with a palette; rows top to bottom."""
    stride = ((width * bits + 31) // 32) * 4
    pixels = b"".join(r.ljust(stride, b"\0") for r in reversed(rows))
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 2835, 2835,
                       len(palette), len(palette))
    offset = 14 + len(info) + len(pal)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + pal + pixels


def _pack(indices: list[int], bits: int) -> bytes:
    if bits == 8:
        return bytes(indices)
    out = bytearray()
    for i in range(0, len(indices), 2):
        hi = indices[i]
        lo = indices[i + 1] if i + 1 < len(indices) else 0
        out.append(hi << 4 | lo)
    return bytes(out)


def write_bmp(path: Path, image: "Image", palette: list[tuple[int, int, int]], bits: int,
              dither: bool = False) -> None:
    indices = quantize(image, palette, dither)
    rows = [_pack(indices[y * image.w:(y + 1) * image.w], bits) for y in range(image.h)]
    palette = palette + [(0, 0, 0)] * ((1 << bits) - len(palette))
    path.write_bytes(_bmp(image.w, image.h, bits, palette, rows))


def write_ico(path: Path, images: list["Image"]) -> None:
    """An icon with one 32-bit image (straight alpha and an AND mask) per size."""
    entries, blobs = [], []
    for im in images:
        xor = bytearray()
        for y in reversed(range(im.h)):
            for x in range(im.w):
                r, g, b, a = im.rgba(x, y)
                xor += bytes((b, g, r, a))
        mask_stride = ((im.w + 31) // 32) * 4
        mask = bytearray()
        for y in reversed(range(im.h)):
            row = bytearray(mask_stride)
            for x in range(im.w):
                if im.rgba(x, y)[3] < 128:
                    row[x // 8] |= 0x80 >> (x % 8)
            mask += row
        info = struct.pack("<IiiHHIIiiII", 40, im.w, im.h * 2, 1, 32, 0, len(xor) + len(mask),
                           0, 0, 0, 0)
        blobs.append(info + bytes(xor) + bytes(mask))
    offset = 6 + 16 * len(images)
    head = struct.pack("<HHH", 0, 1, len(images))
    for im, blob in zip(images, blobs):
        entries.append(struct.pack("<BBBBHHII", im.w % 256, im.h % 256, 0, 0, 1, 32, len(blob),
                                   offset))
        offset += len(blob)
    path.write_bytes(head + b"".join(entries) + b"".join(blobs))


def write_png(path: Path, image: "Image", scale: int, back: tuple[int, int, int]) -> None:
    """An enlarged picture on a background colour, for looking at."""
    raw = bytearray()
    for y in range(image.h * scale):
        raw.append(0)
        for x in range(image.w * scale):
            r, g, b, a = image.rgba(x // scale, y // scale)
            t = a / 255
            raw += bytes(round(c * t + k * (1 - t)) for c, k in zip((r, g, b), back))

    def chunk(kind: bytes, data: bytes) -> bytes:
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", image.w * scale, image.h * scale, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                     chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------
# Pictures in memory

class Image:
    """RGBA floats, straight alpha."""

    def __init__(self, w: int, h: int, fill=(255, 255, 255, 255)):
        self.w, self.h = w, h
        self.px = [list(map(float, fill)) for _ in range(w * h)]

    def rgba(self, x: int, y: int) -> tuple[int, int, int, int]:
        return tuple(max(0, min(255, round(c))) for c in self.px[y * self.w + x])

    def blend(self, x: int, y: int, colour, alpha: float) -> None:
        if not (0 <= x < self.w and 0 <= y < self.h) or alpha <= 0:
            return
        p = self.px[y * self.w + x]
        a = min(1.0, alpha)
        out_a = a + p[3] / 255 * (1 - a)
        if out_a <= 0:
            return
        for i in range(3):
            p[i] = (colour[i] * a + p[i] * p[3] / 255 * (1 - a)) / out_a
        p[3] = out_a * 255

    def put(self, x: int, y: int, colour) -> None:
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = [*map(float, colour[:3]), 255.0]

    def shape(self, inside, colour, alpha: float = 1.0, samples: int = 4,
              box: tuple[int, int, int, int] | None = None) -> None:
        """Fills the points for which inside(x, y) holds, anti-aliased."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        n = samples * samples
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                hits = 0
                for j in range(samples):
                    for i in range(samples):
                        if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                            hits += 1
                if hits:
                    c = colour(x, y) if callable(colour) else colour
                    self.blend(x, y, c, alpha * hits / n)


def mix(a, b, t: float):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def thick_line(points, width):
    def inside(x, y):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (width / 2) ** 2:
                return True
        return False
    return inside


# ---------------------------------------------------------------------------
# Colour reduction

def median_cut(colours: list[tuple[int, int, int]], count: int) -> list[tuple[int, int, int]]:
    boxes = [colours]
    while len(boxes) < count:
        boxes.sort(key=lambda b: -max(max(c[i] for c in b) - min(c[i] for c in b)
                                      for i in range(3)) if len(b) > 1 else 1)
        box = boxes.pop(0)
        if len(box) < 2:
            boxes.append(box)
            break
        axis = max(range(3), key=lambda i: max(c[i] for c in box) - min(c[i] for c in box))
        box.sort(key=lambda c: c[axis])
        half = len(box) // 2
        boxes += [box[:half], box[half:]]
    return [tuple(round(sum(c[i] for c in b) / len(b)) for i in range(3)) for b in boxes if b]


def quantize(image: Image, palette, dither: bool) -> list[int]:
    cache: dict[tuple[int, int, int], int] = {}

    def nearest(c):
        key = tuple(max(0, min(255, round(v))) for v in c)
        if key not in cache:
            cache[key] = min(range(len(palette)),
                             key=lambda i: sum((key[k] - palette[i][k]) ** 2 for k in range(3)))
        return cache[key]

    work = [list(image.rgba(x, y)[:3]) for y in range(image.h) for x in range(image.w)]
    out = []
    for y in range(image.h):
        for x in range(image.w):
            c = work[y * image.w + x]
            i = nearest(c)
            out.append(i)
            if dither:
                err = [c[k] - palette[i][k] for k in range(3)]
                for dx, dy, f in ((1, 0, 7), (-1, 1, 3), (0, 1, 5), (1, 1, 1)):
                    nx, ny = x + dx, y + dy
                    if 0 <= nx < image.w and ny < image.h:
                        t = work[ny * image.w + nx]
                        for k in range(3):
                            t[k] += err[k] * f / 16
    return out


def image_palette(images: list[Image], count: int, keep=(WHITE,)) -> list[tuple[int, int, int]]:
    colours = sorted({im.rgba(x, y)[:3] for im in images for y in range(im.h) for x in range(im.w)})
    colours = [c for c in colours if c not in keep]
    room = count - len(keep)
    pal = colours if len(colours) <= room else median_cut(colours, room)
    return list(keep) + pal


# The 16 colours every Windows display has, in their usual order.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
       (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


# ---------------------------------------------------------------------------
# The watermark: a pale flow of lines rising from the lower left, fading into
# the white of the page towards the right and the bottom, so that text can
# stand on it anywhere. Its top-left pixel is white: the sheet fills the rest
# of the page with that colour.

def watermark(w: int, h: int) -> Image:
    im = Image(w, h)
    lines = 9
    for y in range(h):
        v = y / (h - 1)
        fade_y = min(1.0, (1 - v) * 3.0) * min(1.0, v * 6.0)
        for x in range(w):
            u = x / (w - 1)
            fade_x = (1 - u) ** 1.6
            if fade_x * fade_y <= 0.002:
                continue
            shade = 0.0
            for k in range(lines):
                # Each line is a gentle S-curve through the band.
                base = 0.18 + 0.9 * k / lines
                curve = base - 0.55 * u + 0.10 * math.sin(2.4 * u * math.pi + k * 0.7)
                d = abs(v - curve) * h
                shade = max(shade, math.exp(-(d / (1.1 + 0.25 * k)) ** 2))
            glow = 0.55 * math.exp(-((u - 0.02) ** 2 / 0.02 + (v - 0.95) ** 2 / 0.5))
            t = fade_x * fade_y
            colour = mix(PALE, SKY, 0.35 * shade)
            im.blend(x, y, mix(WHITE, PALE, 1.0), 0.55 * glow * t)
            im.blend(x, y, colour, 0.85 * shade * t)
    # A band of the brand colour along the top edge, thinning to the right.
    for x in range(w):
        u = x / (w - 1)
        thickness = 3.0 * (1 - u) ** 1.2
        for y in range(0, 4):
            a = max(0.0, min(1.0, thickness - y))
            im.blend(x, y + 1, mix(TEAL, SKY, u), a * (1 - u) ** 0.8)
    im.put(0, 0, WHITE)
    return im


# ---------------------------------------------------------------------------
# Icons: 125, the installer (a package going into place); 127, ready (a
# server with a check mark).

def icon_package(size: int) -> Image:
    s = size / 32
    im = Image(size, size, (0, 0, 0, 0))
    sc = lambda pts: [(x * s, y * s) for x, y in pts]
    # Shadow.
    im.shape(polygon(sc([(4, 26), (16, 31), (29, 26), (16, 22)])), (0, 0, 0), 0.18)
    # The box: left face, right face, top.
    im.shape(polygon(sc([(4, 12), (16, 17), (16, 30), (4, 25)])),
             lambda x, y: mix((205, 154, 84), (176, 124, 58), y / size))
    im.shape(polygon(sc([(16, 17), (28, 12), (28, 25), (16, 30)])),
             lambda x, y: mix((232, 186, 112), (204, 152, 80), y / size))
    im.shape(polygon(sc([(4, 12), (16, 7), (28, 12), (16, 17)])), (244, 210, 146))
    # Tape across the top and down the front.
    im.shape(polygon(sc([(8.5, 10.1), (11, 9.1), (23, 14), (20.5, 15.1)])), (226, 226, 214))
    im.shape(thick_line(sc([(4, 12), (16, 17), (28, 12)]), 0.9 * s), (120, 82, 34))
    im.shape(thick_line(sc([(16, 17), (16, 30)]), 0.9 * s), (120, 82, 34))
    im.shape(thick_line(sc([(4, 12), (4, 25), (16, 30), (28, 25), (28, 12), (16, 7), (4, 12)]),
                        1.0 * s), (110, 74, 30))
    # The arrow coming down into the box.
    im.shape(polygon(sc([(13, 1), (19, 1), (19, 8), (23, 8), (16, 15), (9, 8), (13, 8)])),
             lambda x, y: mix(SKY, TEAL, y / (15 * s)))
    im.shape(thick_line(sc([(13, 1), (19, 1), (19, 8), (23, 8), (16, 15), (9, 8), (13, 8),
                            (13, 1)]), 0.9 * s), DEEP)
    return im


def icon_ready(size: int) -> Image:
    s = size / 32
    im = Image(size, size, (0, 0, 0, 0))
    sc = lambda pts: [(x * s, y * s) for x, y in pts]
    # Server tower.
    im.shape(rounded_rect(6 * s, 2 * s, 22 * s, 30 * s, 2 * s), (40, 52, 64))
    im.shape(rounded_rect(7 * s, 3 * s, 21 * s, 29 * s, 1.5 * s),
             lambda x, y: mix((120, 138, 156), (78, 94, 112), x / size))
    for slot in (6, 11, 16):
        im.shape(rounded_rect(9 * s, slot * s, 19 * s, (slot + 3) * s, 0.6 * s), (52, 64, 78))
        im.shape(circle(17.2 * s, (slot + 1.5) * s, 0.9 * s), (120, 230, 120))
    im.shape(circle(14 * s, 24.5 * s, 1.6 * s), (210, 220, 230))
    # Check mark on a round badge.
    im.shape(circle(23 * s, 22 * s, 8 * s), (255, 255, 255))
    im.shape(circle(23 * s, 22 * s, 7 * s), lambda x, y: mix((72, 190, 72), (24, 132, 40), y / size))
    im.shape(thick_line(sc([(19.2, 22.2), (22, 25.2), (27, 18.8)]), 2.4 * s), (255, 255, 255))
    return im


# ---------------------------------------------------------------------------
# Drive pictures: 16 × 18, 16 colours, white is transparent. Drawn pixel by
# pixel from maps, one letter per colour.

KEY = {".": 15, "k": 0, "g": 8, "s": 7, "n": 4, "b": 12, "c": 14, "t": 6, "G": 2, "L": 10,
       "y": 11, "o": 3, "r": 9, "R": 1, "p": 5}

DRIVE_BODY = [
    "................",
    "................",
    "................",
    "................",
    "...kkkkkkkkkkkk.",
    "..ksssssssssssgk",
    ".kkkkkkkkkkkkkgk",
    ".kssssssssssskgk",
    ".ksggggggggggskk",
    ".kssssssssssssk.",
    ".ksssssssssLLsk.",
    ".kgggggggggggsk.",
    ".kkkkkkkkkkkkkk.",
    "................",
    "................",
    "................",
    "................",
    "................",
]


def overlay(base: list[str], marks: dict[tuple[int, int], str]) -> list[str]:
    rows = [list(r) for r in base]
    for (x, y), c in marks.items():
        rows[y][x] = c
    return ["".join(r) for r in rows]


def from_map(rows: list[str], key: dict[str, int] = KEY) -> Image:
    im = Image(16, len(rows))
    for y, row in enumerate(rows):
        assert len(row) == 16, row
        for x, ch in enumerate(row):
            im.put(x, y, VGA[key[ch]])
    return im


DRIVES = {
    "dr_hdd": DRIVE_BODY,
    "dr_rem": [
        "................",
        "................",
        "..kkkkkkkkkkkk..",
        "..knnsssssssnk..",
        "..knnsskksssnk..",
        "..knnsskksssnk..",
        "..knnsssssssnk..",
        "..knnnnnnnnnnk..",
        "..knnnnnnnnnnk..",
        "..knssssssssnk..",
        "..knssssssssnk..",
        "..knsggggggsnk..",
        "..knssssssssnk..",
        "..knsggggggsnk..",
        "..knssssssssnk..",
        "..kkkkkkkkkkkk..",
        "................",
        "................",
    ],
    "dr_cdr": [
        "................",
        "................",
        "......kkkk......",
        "....kksssskk....",
        "...kssccssssk...",
        "..ksscccssssgk..",
        "..kscccsssssgk..",
        ".ksssssskksssgk.",
        ".ksssssk..ksssk.",
        ".ksssssk..ksssk.",
        ".kgsssssskksspk.",
        "..kgssssssspbk..",
        "..kggssssspbbk..",
        "...kgggssbbbk...",
        "....kkggggkk....",
        "......kkkk......",
        "................",
        "................",
    ],
    "dr_net": overlay(DRIVE_BODY, {
        (7, 13): "k", (8, 13): "k", (7, 14): "k", (8, 14): "k",
        **{(x, 15): "G" for x in range(2, 14)}, (1, 15): "k", (14, 15): "k",
        (2, 16): "k", (13, 16): "k",
    }),
    "dr_ram": [
        "................",
        "................",
        "................",
        "................",
        "................",
        "kkkkkkkkkkkkkkkk",
        "kGGGGGGGGGGGGGGk",
        "kGkkkGkkkGkkkGGk",
        "kGkkkGkkkGkkkGGk",
        "kGkkkGkkkGkkkGGk",
        "kGGGGGGGGGGGGGGk",
        "kGGGGGGGGGGGGGGk",
        "kkykykykykykykyk",
        ".y.y.y.y.y.y.y..",
        "................",
        "................",
        "................",
        "................",
    ],
    "dr_unk": overlay(DRIVE_BODY, {
        **{(x, y): "b" for x, y in ((11, 0), (12, 0), (13, 0), (10, 1), (14, 1), (14, 2),
                                    (13, 3), (12, 4), (12, 6))},
        **{(x, y): "n" for x, y in ((12, 1), (13, 1), (15, 1), (15, 2), (14, 3), (13, 4),
                                    (12, 5), (13, 6))},
    }),
    "dr_nrd": overlay(DRIVE_BODY, {
        **{(x, y): "r" for x, y in ((10, 0), (14, 0), (11, 1), (13, 1), (12, 2), (11, 3),
                                    (13, 3), (10, 4), (14, 4))},
        **{(x, y): "R" for x, y in ((11, 0), (15, 0), (12, 1), (14, 1), (13, 2), (12, 3),
                                    (14, 3), (11, 4), (15, 4))},
    }),
}


# ---------------------------------------------------------------------------
# Folder pictures: 18 × 18, 256 colours, white is transparent. Hard edges, so
# that no light fringe shows on a highlighted line.

FOLDER_OUTLINE = (128, 92, 16)
FOLDER_LIGHT = (255, 236, 150)
FOLDER_MID = (250, 208, 88)
FOLDER_DARK = (222, 170, 48)
PAPER = (246, 246, 240)


def folder(open_: bool) -> Image:
    im = Image(18, 18)

    def rect(x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                im.put(x, y, c)

    # Tab and back.
    rect(2, 3, 7, 4, FOLDER_DARK)
    for x in range(2, 8):
        im.put(x, 3, FOLDER_OUTLINE)
    im.put(1, 4, FOLDER_OUTLINE)
    im.put(8, 4, FOLDER_OUTLINE)
    rect(1, 5, 16, 14, FOLDER_DARK)
    for x in range(8, 17):
        im.put(x, 5, FOLDER_OUTLINE)
    for y in range(4, 15):
        im.put(1, y, FOLDER_OUTLINE)
        im.put(16, y, FOLDER_OUTLINE)
    for x in range(1, 17):
        im.put(x, 15, FOLDER_OUTLINE)
    if not open_:
        for y in range(7, 15):
            t = (y - 7) / 7
            for x in range(2, 16):
                im.put(x, y, mix(FOLDER_LIGHT, FOLDER_MID, t))
        for x in range(1, 17):
            im.put(x, 6, FOLDER_OUTLINE)
        for x in range(2, 16):
            im.put(x, 7, FOLDER_LIGHT)
        return im
    # A sheet of paper standing in the open folder.
    rect(4, 6, 13, 10, PAPER)
    for x in range(4, 14):
        im.put(x, 6, (150, 150, 150))
    for x in range(6, 12):
        im.put(x, 8, (170, 190, 205))
    # The front flap, tilted forward.
    for y in range(9, 16):
        t = (y - 9) / 6
        x0 = 1 + round((15 - y) * 0.5)
        x1 = 17 - round((y - 9) * 0.2) - 1
        for x in range(x0, x1 + 1):
            im.put(x, y, mix(FOLDER_LIGHT, FOLDER_MID, t))
        im.put(x0, y, FOLDER_OUTLINE)
        im.put(x1, y, FOLDER_OUTLINE)
    for x in range(4, 17):
        im.put(x, 9, FOLDER_OUTLINE)
    for x in range(1, 17):
        im.put(x, 15, FOLDER_OUTLINE)
    return im


# ---------------------------------------------------------------------------
# Network pictures of the computer browser: 16 × 16, 16 colours, bright green
# (palette entry 10) is transparent. Containers carry a plus sign while closed
# and a minus sign while open.

NET_KEY = {".": 10, "k": 0, "g": 8, "s": 7, "w": 15, "b": 12, "n": 4, "c": 14, "t": 6, "G": 2,
           "y": 11, "o": 3, "R": 1, "r": 9}

NET_COMPUTER = [
    "................",
    "..kkkkkkkkkkkk..",
    "..kssssssssssk..",
    "..kskkkkkkkksk..",
    "..kskbbbbbbksk..",
    "..kskbcbbbbksk..",
    "..kskbbbbbbksk..",
    "..kskbbbbbbksk..",
    "..kskkkkkkkksk..",
    "..kssssssssssk..",
    "..kkkkkkkkkkkk..",
    "......kssk......",
    "...kkkkkkkkkk...",
    "..kwwwwwwwwwsk..",
    "..kkkkkkkkkkkk..",
    "................",
]

NET_GROUP = [
    "................",
    "......kkkkkkkkk.",
    "......ksssssssk.",
    "......kskkkkksk.",
    "...kkkkkkkkkbsk.",
    "...kssssssskbsk.",
    "...kskkkkkskksk.",
    "...kskbbbkskssk.",
    "...kskbbbkskkkk.",
    "...kskkkkskkk...",
    "...ksssssssk....",
    "...kkkkkkkkk....",
    "......ksk.......",
    "....kkkkkkk.....",
    "................",
    "................",
]

NET_NETWORK = [
    "................",
    "......kkkk......",
    ".....kyyyyk.....",
    ".....kyooyk.....",
    ".....kyyyyk.....",
    "......kkkk......",
    ".......kk.......",
    ".......kk.......",
    "...kkkkkkkkkk...",
    "...k........k...",
    ".kkkk......kkkk.",
    "kyyyyk....kyyyyk",
    "kyooyk....kyooyk",
    "kyyyyk....kyyyyk",
    ".kkkk......kkkk.",
    "................",
]

NET_TREE = [
    "................",
    ".......GG.......",
    "......GGGG......",
    ".....GGGGGG.....",
    "....GGGGGGGG....",
    "......GGGG......",
    ".....GGGGGG.....",
    "....GGGGGGGG....",
    "...GGGGGGGGGG...",
    "..GGGGGGGGGGGG..",
    ".....GGGGGG.....",
    "....GGGGGGGG....",
    "...GGGGGGGGGG...",
    ".......tt.......",
    ".......tt.......",
    "......tttt......",
]

NET_QUESTION = [
    "................",
    ".....kkkkkk.....",
    "....kbbbbbbk....",
    "...kbbkkkkbbk...",
    "...kbbk..kbbk...",
    "....kk...kbbk...",
    ".........kbbk...",
    "........kbbk....",
    ".......kbbk.....",
    "......kbbk......",
    "......kbbk......",
    ".......kk.......",
    "......kkkk......",
    "......kbbk......",
    "......kbbk......",
    ".......kk.......",
]


def with_sign(rows: list[str], open_: bool) -> list[str]:
    """A plus (closed) or minus (open) box in the lower left corner."""
    box = ["ggggggg", "gwwwwwg", "gwwkwwg", "gwkkkwg", "gwwkwwg", "gwwwwwg", "ggggggg"]
    if open_:
        box = ["ggggggg", "gwwwwwg", "gwwwwwg", "gwkkkwg", "gwwwwwg", "gwwwwwg", "ggggggg"]
    marks = {(x, 9 + y): c for y, line in enumerate(box) for x, c in enumerate(line)}
    return overlay(rows, marks)


# Pictures 500 to 508, in the order of the browser's node states.
NET_PICTURES = {
    "net500": NET_COMPUTER,
    "net501": with_sign(NET_GROUP, False), "net502": with_sign(NET_GROUP, True),
    "net503": with_sign(NET_NETWORK, False), "net504": with_sign(NET_NETWORK, True),
    "net505": with_sign(NET_TREE, False), "net506": with_sign(NET_TREE, True),
    "net507": with_sign(NET_QUESTION, False), "net508": with_sign(NET_QUESTION, True),
}


# ---------------------------------------------------------------------------

def main(argv: list[str]) -> int:
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = Path(argv[1])
    preview = "--preview" in argv[2:]
    out.mkdir(parents=True, exist_ok=True)

    marks = {"watermark_en": watermark(344, 100), "watermark_ru": watermark(344, 180)}
    for name, im in marks.items():
        write_bmp(out / f"{name}.bmp", im, image_palette([im], 256), 8, dither=True)

    icons = {"setup125": icon_package, "setup127": icon_ready}
    for name, draw in icons.items():
        write_ico(out / f"{name}.ico", [draw(32), draw(16)])

    pictures = {name: from_map(rows) for name, rows in DRIVES.items()}
    for name, im in pictures.items():
        write_bmp(out / f"{name}.bmp", im, VGA, 4)
    for name, rows in NET_PICTURES.items():
        pictures[name] = from_map(rows, NET_KEY)
        write_bmp(out / f"{name}.bmp", pictures[name], VGA, 4)
    folders = {"fopened": folder(True), "fclosed": folder(False)}
    for name, im in folders.items():
        write_bmp(out / f"{name}.bmp", im, image_palette([im], 256), 8)

    if preview:
        for name, im in marks.items():
            write_png(out / f"{name}.png", im, 2, WHITE)
        for name, draw in icons.items():
            write_png(out / f"{name}.png", draw(32), 8, (212, 208, 200))
        for name, im in {**pictures, **folders}.items():
            write_png(out / f"{name}.png", im, 8, (10, 36, 106))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
