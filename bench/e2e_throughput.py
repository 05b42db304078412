#!/usr/bin/env python3
"""Helpers for bench/e2e_throughput.sh.

  e2e_throughput.py gen FILE MIB        writes MIB MiB of mixed coloured text
  e2e_throughput.py bare FILE           prints the seconds `cat FILE` takes on a bare
                                        pseudo-terminal whose output is read and dropped
  e2e_throughput.py first-prompt CMD... starts CMD under $DISPLAY and prints the
                                        seconds until its window shows a prompt

The prompt is looked for with XGetImage through ctypes (no X module needed):
the "$ " of the first terminal row, left of the tab bar's first label.
"""
import ctypes
import ctypes.util
import os
import random
import signal
import subprocess
import sys
import time


def gen(path, mib):
    rng = random.Random(64)
    words = ["brisko", "terminal", "pane", "split", "history", "colour", "the",
             "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "0123456789",
             "résumé", "naïve", "数据", "終端", "→", "✓"]
    lines = []
    for _ in range(4096):
        parts = []
        width = 0
        while width < rng.randint(20, 140):
            w = rng.choice(words)
            style = rng.random()
            if style < 0.3:
                parts.append(f"\x1b[3{rng.randint(1, 7)}m{w}\x1b[0m")
            elif style < 0.45:
                parts.append(f"\x1b[1;38;5;{rng.randint(16, 255)}m{w}\x1b[0m")
            elif style < 0.6:
                parts.append(f"\x1b[38;2;{rng.randint(0, 255)};{rng.randint(0, 255)};"
                             f"{rng.randint(0, 255)}m{w}\x1b[0m")
            elif style < 0.65:
                parts.append(f"\x1b[4{rng.randint(0, 7)}m{w}\x1b[49m")
            else:
                parts.append(w)
            width += len(w) + 1
        lines.append(" ".join(parts) + "\n")
    block = "".join(lines).encode()
    total = mib * 1024 * 1024
    with open(path, "wb") as f:
        written = 0
        while written < total:
            piece = block[:total - written]
            f.write(piece)
            written += len(piece)


def bare(path):
    """cat on a pty, the master drained 64 KiB at a time with nothing parsing."""
    import pty
    # The pty keeps its default modes (newlines become CR LF), as a shell's does.
    master, slave = pty.openpty()
    start = time.monotonic()
    proc = subprocess.Popen(["cat", path], stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=subprocess.DEVNULL, close_fds=True)
    os.close(slave)
    while True:
        try:
            if not os.read(master, 65536):
                break
        except OSError:  # EIO once cat has gone and the slave is closed
            break
    proc.wait()
    print(f"{time.monotonic() - start:.3f}")
    os.close(master)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def open_x():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the X display")
    return x, display


def pixels(x, display, window, left, top, w, h):
    """Rows of (r, g, b) of a window area, or None while it cannot be read."""
    img = x.XGetImage(display, window, left, top, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if not img:
        return None
    im = img.contents
    if im.bits_per_pixel != 32:
        sys.exit(f"unexpected {im.bits_per_pixel} bits per pixel")
    rows = []
    for y in range(h):
        base = y * im.bytes_per_line
        rows.append([(im.data[base + 4 * i + 2], im.data[base + 4 * i + 1], im.data[base + 4 * i])
                     for i in range(w)])
    x.XFree(im.data)
    x.XFree(img)
    return rows


def find_window(name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def first_prompt(cmd):
    x, display = open_x()
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = None
        while time.monotonic() - start < 30:
            if window is None:
                window = find_window("brisko")
                if window is None:
                    time.sleep(0.002)
                    continue
            # Column 0-11 of the first terminal rows against a far, empty cell.
            area = pixels(x, display, window, 0, 30, 12, 40)
            far = pixels(x, display, window, 300, 200, 1, 1)
            if area and far:
                bg = far[0][0]
                ink = sum(1 for row in area for c in row
                          if sum(abs(p - q) for p, q in zip(c, bg)) > 150)
                if 8 <= ink < 12 * 40 // 3:
                    print(f"{time.monotonic() - start:.3f}")
                    return
            time.sleep(0.002)
        sys.exit("no prompt painted within 30 s")
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    if sys.argv[1] == "gen":
        gen(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "bare":
        bare(sys.argv[2])
    elif sys.argv[1] == "first-prompt":
        first_prompt(sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    os.environ.setdefault("LANG", "C.UTF-8")
    main()
