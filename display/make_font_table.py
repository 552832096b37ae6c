#!/usr/bin/env python3
"""Turns the ASCII-art font source into the glyph table the display drivers and the bench's
screen reader compile in: 96 rows of 16 bytes, row 0 of the glyph first, bit 7 the leftmost
pixel, a 1 bit ink.

Usage: make_font_table.py FONT_TXT OUTPUT_INC
"""
import sys

FIRST_CODE = 32
GLYPHS = 96
ROWS = 16
WIDTH = 8


def fail(path, line_number, message):
    sys.exit(f"{path}:{line_number}: {message}")


def read_font(path):
    """Returns the glyphs as lists of 16 row bytes, in code order, checking the layout."""
    glyphs = []
    rows = None
    with open(path, encoding="ascii") as source:
        for number, raw in enumerate(source, 1):
            line = raw.rstrip("\n")
            if rows is None:
                if not line or line.startswith("#"):
                    continue
                fields = line.split(maxsplit=2)
                if len(fields) < 2 or fields[0] != "glyph" or not fields[1].isdigit():
                    fail(path, number, "expected 'glyph <code> ...'")
                code = int(fields[1])
                if code != FIRST_CODE + len(glyphs):
                    fail(path, number, f"glyph {code} out of order, expected {FIRST_CODE + len(glyphs)}")
                rows = []
                continue
            if len(line) != WIDTH or set(line) - set(".#"):
                fail(path, number, f"a pixel row is {WIDTH} characters of '.' and '#'")
            rows.append(sum(1 << (WIDTH - 1 - i) for i, c in enumerate(line) if c == "#"))
            if len(rows) == ROWS:
                if rows[14] or rows[15]:
                    fail(path, number, "rows 14 and 15 of a glyph stay blank")
                glyphs.append(rows)
                rows = None
    if rows is not None:
        fail(path, "end", "the last glyph has fewer than 16 rows")
    if len(glyphs) != GLYPHS:
        fail(path, "end", f"{len(glyphs)} glyphs, expected {GLYPHS}")
    return glyphs


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    glyphs = read_font(sys.argv[1])
    lines = ["// Generated from display/font.txt by display/make_font_table.py; edit the source."]
    for index, rows in enumerate(glyphs):
        code = FIRST_CODE + index
        shown = chr(code) if 32 < code < 127 and chr(code) != "\\" else f"code {code}"
        cells = ", ".join(f"0x{r:02X}" for r in rows)
        lines.append(f"{{{cells}}},  // {shown}")
    with open(sys.argv[2], "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
