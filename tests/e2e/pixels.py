#!/usr/bin/env python3
"""Pixel questions about a window screenshot (binary PPM), for the e2e scripts.

  pixels.py box PPM CLASS [X Y W H]    bounding box "x y w h" of CLASS pixels, or "none"
  pixels.py grid PPM ROW COL N         cell geometry "x0 y0 cw ch" from a red block of
                                       N cells printed at 1-based ROW, COL
  pixels.py cell PPM GEOM ROW COL      class of the cell's most common colour
  pixels.py rgb PPM GEOM ROW COL       the cell's most common colour as "r,g,b"
  pixels.py ink PPM GEOM ROW COL       share (per cent) of the cell unlike the background
  pixels.py count PPM CLASS [X Y W H]  number of CLASS pixels
  pixels.py blobrow PPM GEOM CLASS     1-based row of the bottom of the largest
                                       patch of CLASS

GEOM is the "x0 y0 cw ch" that grid prints, as one argument. CLASS is one of
red, green, blue, yellow, cyan, magenta: a saturated colour, so antialiased
glyph edges in grey never count.
"""
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit(f"not an 8-bit P6 image: {fields}")
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos:pos + 3 * w * h]


class Image:
    def __init__(self, path):
        self.w, self.h, self.px = read_ppm(path)

    def at(self, x, y):
        i = 3 * (y * self.w + x)
        return self.px[i], self.px[i + 1], self.px[i + 2]

    def region(self, x, y, w, h):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.w, x + w), min(self.h, y + h)
        for yy in range(y0, y1):
            for xx in range(x0, x1):
                yield xx, yy, self.at(xx, yy)

    def background(self):
        counts = {}
        for _, _, c in self.region(0, self.h // 3, self.w - 20, self.h):
            counts[c] = counts.get(c, 0) + 1
        return max(counts, key=counts.get)


def classify(c):
    r, g, b = c
    hi, lo = max(c), min(c)
    if hi < 90 or hi - lo < 70:
        return "none"
    def strong(v):
        return v > lo + (hi - lo) * 0.6
    key = (strong(r), strong(g), strong(b))
    return {
        (True, False, False): "red",
        (False, True, False): "green",
        (False, False, True): "blue",
        (True, True, False): "yellow",
        (False, True, True): "cyan",
        (True, False, True): "magenta",
    }.get(key, "none")


def area(img, args):
    if len(args) >= 4:
        return tuple(int(a) for a in args[:4])
    return 0, 0, img.w, img.h


def cmd_box(img, cls, *rest):
    xs, ys = [], []
    for x, y, c in img.region(*area(img, rest)):
        if classify(c) == cls:
            xs.append(x)
            ys.append(y)
    if not xs:
        print("none")
    else:
        print(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


def cmd_count(img, cls, *rest):
    print(sum(1 for _, _, c in img.region(*area(img, rest)) if classify(c) == cls))


def largest_blob(img, cls):
    """Bounding box of the largest 4-connected patch of CLASS pixels."""
    pts = {(x, y) for x, y, c in img.region(0, 0, img.w, img.h) if classify(c) == cls}
    best = None
    while pts:
        stack = [pts.pop()]
        xs, ys = [], []
        while stack:
            x, y = stack.pop()
            xs.append(x)
            ys.append(y)
            for p in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if p in pts:
                    pts.remove(p)
                    stack.append(p)
        if best is None or len(xs) > best[0]:
            best = (len(xs), min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    return best[1:] if best else None


def cmd_grid(img, row, col, n):
    row, col, n = int(row), int(col), int(n)
    blob = largest_blob(img, "red")
    if blob is None:
        sys.exit("no red block on screen")
    x, y, w, h = blob
    cw = w / n
    print(round(x - (col - 1) * cw), y - (row - 1) * h, f"{cw:g}", h)


def cell_box(geom, row, col):
    x0, y0, cw, ch = (float(v) for v in geom.split())
    x = round(x0 + (int(col) - 1) * cw)
    y = round(y0 + (int(row) - 1) * ch)
    return x, y, max(1, round(cw)), max(1, round(ch))


def cmd_cell(img, geom, row, col):
    counts = {}
    for _, _, c in img.region(*cell_box(geom, row, col)):
        counts[c] = counts.get(c, 0) + 1
    if not counts:
        print("outside")
        return
    top = max(counts, key=counts.get)
    cls = classify(top)
    if cls == "none":
        cls = "background" if top == img.background() else "other"
    print(cls)


def cmd_rgb(img, geom, row, col):
    counts = {}
    for _, _, c in img.region(*cell_box(geom, row, col)):
        counts[c] = counts.get(c, 0) + 1
    print(",".join(str(v) for v in max(counts, key=counts.get)) if counts else "outside")


def cmd_ink(img, geom, row, col):
    bg = img.background()
    cells = list(img.region(*cell_box(geom, row, col)))
    if not cells:
        print(0)
        return
    off = sum(1 for _, _, c in cells if sum(abs(p - q) for p, q in zip(c, bg)) > 60)
    print(round(100 * off / len(cells)))


def cmd_blobrow(img, geom, cls):
    blob = largest_blob(img, cls)
    if blob is None:
        sys.exit(f"no {cls} on screen")
    _, y0, _, ch = (float(v) for v in geom.split())
    print(int((blob[1] + blob[3] - 1 - y0) // ch) + 1)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    cmd, img = sys.argv[1], Image(sys.argv[2])
    {"box": cmd_box, "grid": cmd_grid, "cell": cmd_cell,
     "ink": cmd_ink, "rgb": cmd_rgb, "count": cmd_count, "blobrow": cmd_blobrow}[cmd](img, *sys.argv[3:])


if __name__ == "__main__":
    main()
