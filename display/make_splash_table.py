#!/usr/bin/env python3
"""Turns the splash picture (a 132 x 132 binary PPM, as the panel should show it) into the
splash array the display drivers send: the five header bytes 131, 131, 2, 1, 0, then 132 rows
of 132 pixels in RGB 3-3-2 (red in bits 7 to 5, green 4 to 2, blue 1 to 0), the bottom row
first, each row from the left.

The drivers stream the array from its first byte into the whole panel, so the header becomes
the first five pixels (the left end of the bottom row) and every stored pixel lands five
places further along. The stored picture is therefore the source moved back by those five
places: on the panel the source then appears exactly, apart from the five header pixels in
the bottom-left corner. The last five stored pixels are never sent.

Usage: make_splash_table.py SPLASH_PPM OUTPUT_INC
"""
import sys

SIZE = 132
HEADER = (131, 131, 2, 1, 0)


def read_ppm(path):
    """Returns the rows of (r, g, b) tuples of a P6 PPM, top row first."""
    with open(path, "rb") as source:
        data = source.read()
    fields = []
    position = 0
    # Header: magic, width, height, maximum, each separated by whitespace, '#' comments.
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position].decode("ascii"))
    position += 1  # the single whitespace byte before the pixels
    magic, width, height, maximum = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != "P6" or maximum != 255:
        sys.exit(f"{path}: expected a binary PPM (P6) with 8-bit channels")
    if (width, height) != (SIZE, SIZE):
        sys.exit(f"{path}: the picture is {width} x {height}, the panel {SIZE} x {SIZE}")
    pixels = data[position:position + 3 * SIZE * SIZE]
    if len(pixels) != 3 * SIZE * SIZE:
        sys.exit(f"{path}: the pixel data is short")
    return [[tuple(pixels[3 * (y * SIZE + x):3 * (y * SIZE + x) + 3]) for x in range(SIZE)]
            for y in range(SIZE)]


def rgb332(r, g, b):
    # Rounds each channel to the nearest of its 8 (red, green) or 4 (blue) levels.
    return (round(r * 7 / 255) << 5) | (round(g * 7 / 255) << 2) | round(b * 3 / 255)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rows = read_ppm(sys.argv[1])
    screen = [rgb332(*pixel) for row in reversed(rows) for pixel in row]
    shift = len(HEADER)
    stream = list(HEADER) + screen[shift:] + screen[-shift:]
    lines = ["// Generated from display/splash.ppm by display/make_splash_table.py; edit the picture."]
    for start in range(0, len(stream), 16):
        lines.append(" ".join(f"{b}," for b in stream[start:start + 16]))
    with open(sys.argv[2], "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
