#!/usr/bin/env python3
"""Draws Quorvane's pictures as RGBA PNG files beside this script: the
program icon, the tray's new-mail icon and the two frames of its new-mail
animation (32 x 32). Shapes are filled with 4 x 4 samples per
pixel for smooth edges. Run it to write the files; they are kept in the
repository."""
import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SAMPLES = 4

BLUE = (38, 92, 168)
DARK = (40, 48, 64)
WHITE = (255, 255, 255)
PAPER = (250, 246, 232)
YELLOW = (255, 204, 40)
RED = (214, 48, 40)
GREEN = (46, 150, 70)


# --- shapes: each a test of a point (x, y) in picture units -----------------


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def stroke(points, width):
    """A polyline of the given width with round joints."""

    def inside(x, y):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            dx, dy = bx - ax, by - ay
            t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy or 1)
            t = min(1, max(0, t))
            if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= width * width / 4:
                return True
        return False

    return inside


# --- a picture: layers of (shape, colour) painted in order ------------------


def render(size, layers):
    pixels = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for shape, colour in layers:
                cover = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if shape(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                            cover += 1
                if not cover:
                    continue
                alpha = cover / n
                # Paint the colour over what lies below (premultiplied).
                r = colour[0] * alpha + r * (1 - alpha)
                g = colour[1] * alpha + g * (1 - alpha)
                b = colour[2] * alpha + b * (1 - alpha)
                a = alpha + a * (1 - alpha)
            if a > 0:
                row += [round(r / a), round(g / a), round(b / a), round(a * 255)]
            else:
                row += [0, 0, 0, 0]
        pixels.append(row)
    return pixels


def png(size, pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# --- the pictures -----------------------------------------------------------


def envelope(x0, y0, x1, y1, paper=PAPER, line=DARK, width=1.4):
    """A closed envelope: outline, paper and the flap's two lines."""
    mid = (x0 + x1) / 2
    flap = y0 + (y1 - y0) * 0.58
    return [
        (rounded_rect(x0, y0, x1, y1, 1.2), line),
        (rounded_rect(x0 + width, y0 + width, x1 - width, y1 - width, 0.6), paper),
        (stroke([(x0 + width, y0 + width), (mid, flap), (x1 - width, y0 + width)], width), line),
    ]


def tile(colour=BLUE):
    return [(rounded_rect(1, 1, 31, 31, 6), colour)]


def program_icon():
    # The envelope on a blue tile with a green tick: mail looked at.
    return tile() + envelope(5, 8, 27, 24) + [
        (circle(24, 23, 6.5), WHITE),
        (circle(24, 23, 5.2), GREEN),
        (stroke([(21, 23.2), (23.2, 25.4), (27, 20.6)], 1.9), WHITE),
    ]


def new_mail_lit():
    # The second frame of the animation: the envelope lit, with a red dot.
    return tile() + envelope(5, 8, 27, 24, paper=YELLOW) + [
        (circle(25, 8, 5.5), WHITE),
        (circle(25, 8, 4.3), RED),
    ]


def new_mail_icon():
    return tile() + envelope(5, 8, 27, 24) + [
        (circle(25, 8, 5.5), WHITE),
        (circle(25, 8, 4.3), RED),
        (stroke([(25, 5.6), (25, 8.6)], 1.6), WHITE),
        (circle(25, 10.7, 0.9), WHITE),
    ]


PICTURES = {
    "quorvane.png": (32, program_icon()),
    "new_mail.png": (32, new_mail_icon()),
    # The first frame is the quiet tray icon, which stays after the animation.
    "new_mail_1.png": (32, program_icon()),
    "new_mail_2.png": (32, new_mail_lit()),
}


def main():
    for name, (size, layers) in PICTURES.items():
        (HERE / name).write_bytes(png(size, render(size, layers)))


if __name__ == "__main__":
    main()
