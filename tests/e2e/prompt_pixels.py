#!/usr/bin/env python3
# Reads a binary PPM (P6) and checks that the terminal area shows a line of
# text at its top (the prompt) and nothing in its lower part.
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from pixels import read_ppm  # noqa: E402


def main():
    w, h, px = read_ppm(sys.argv[1])

    def at(x, y):
        i = 3 * (y * w + x)
        return px[i], px[i + 1], px[i + 2]

    def diff(a, b):
        return sum(abs(p - q) for p, q in zip(a, b))

    counts = {}
    for y in range(h // 2, h):
        for x in range(0, w - 20, 3):
            c = at(x, y)
            counts[c] = counts.get(c, 0) + 1
    bg = max(counts, key=counts.get)

    # The terminal starts below the last row (from the top) that differs
    # from the terminal background across most of its width: the title bar.
    top = 0
    for y in range(0, h // 3):
        off = sum(1 for x in range(0, w - 20) if diff(at(x, y), bg) > 12)
        if off > (w - 20) // 2:
            top = y + 1

    def text_pixels(y0, y1, x1):
        return sum(1 for y in range(y0, min(y1, h)) for x in range(0, x1)
                   if diff(at(x, y), bg) > 90)

    prompt = text_pixels(top, top + 40, w - 20)
    below = text_pixels(top + 100, h - 4, w - 20)
    print(f"size {w}x{h} bg {bg} terminal top {top} prompt pixels {prompt} below {below}")
    if prompt < 80:
        sys.exit("no prompt drawn at the top of the terminal")
    if below > 20:
        sys.exit("unexpected drawing below the prompt")


main()
