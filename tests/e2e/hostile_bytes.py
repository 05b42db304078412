#!/usr/bin/env python3
"""Writes hostile terminal output to standard output for SECONDS seconds.

  hostile_bytes.py SECONDS SEED CORPUS_DIR...

A mix of fuzz corpus files (whole, cut, or spliced), random bytes, broken
UTF-8 and generated control sequences with absurd parameters. At the end it
waits for the terminal to catch up, throws away anything the terminal may
have answered into our input, and resets the terminal, so that the shell
gets a clean line afterwards.
"""
import os
import random
import sys
import termios
import time

ESC = b"\x1b"


def corpus_files(dirs):
    blobs = []
    for d in dirs:
        for root, _, names in os.walk(d):
            for n in sorted(names):
                with open(os.path.join(root, n), "rb") as f:
                    blobs.append(f.read())
    return blobs or [b"\x1b[31mx"]


def number(rng):
    return rng.choice([
        0, 1, 2, rng.randint(0, 300), 65535, 65536, 2 ** 31 - 1, 2 ** 32,
        10 ** 18, int("9" * rng.randint(20, 60)),
    ])


def params(rng):
    n = rng.choice([0, 1, 2, 3, rng.randint(4, 40), rng.randint(100, 2000)])
    sep = rng.choice([b";", b":"])
    return sep.join(str(number(rng)).encode() if rng.random() < 0.9 else b""
                    for _ in range(n))


def csi(rng):
    private = rng.choice([b"", b"", b"?", b">", b"<", b"=", b"!"])
    inter = rng.choice([b"", b"", b" ", b"$", b"\"", b"'"])
    final = bytes([rng.randint(0x40, 0x7E)])
    return ESC + b"[" + private + params(rng) + inter + final


def modes(rng):
    ms = [1, 3, 5, 6, 7, 12, 25, 47, 66, 69, 1000, 1002, 1003, 1004, 1005, 1006,
          1007, 1015, 1047, 1048, 1049, 2004, 2026, rng.randint(0, 100000)]
    return ESC + b"[?" + str(rng.choice(ms)).encode() + rng.choice([b"h", b"l"])


def osc(rng):
    kind = rng.choice([b"0", b"1", b"2", b"4", b"8", b"10", b"11", b"12", b"52",
                       b"104", b"133", b"7", str(number(rng)).encode()])
    size = rng.choice([0, 5, 50, rng.randint(100, 20000)])
    body = bytes(rng.randint(0x20, 0xFF) for _ in range(size))
    if kind == b"4":
        body = b"%d;rgb:%x/%x/%x" % (number(rng), number(rng), number(rng), number(rng))
    elif kind == b"8":
        body = b";id=" + body[:100] + b";http://x/" + body
    end = rng.choice([b"\x07", ESC + b"\\", b"", b"\x18"])
    return ESC + b"]" + kind + b";" + body + end


def string_seq(rng):
    intro = rng.choice([b"P", b"_", b"^", b"X"])
    size = rng.choice([0, 10, rng.randint(100, 70000)])
    return ESC + intro + os.urandom(size).replace(ESC, b"") + rng.choice([ESC + b"\\", b"\x07", b""])


def utf8_junk(rng):
    return rng.choice([
        b"\xc3", b"\xe2\x82", b"\xf0\x9f\x98", b"\xff\xfe", b"\xed\xa0\x80",
        b"\xf4\x90\x80\x80", b"\xc0\xaf", "\u0301\u0302\u0303".encode() * rng.randint(1, 500),
        "\u4e2d\u6587\U0001F600".encode() * rng.randint(1, 200),
        "\u200d\ufe0f".encode() * 50,
    ])


def chunk(rng, blobs):
    pick = rng.random()
    if pick < 0.25:
        blob = rng.choice(blobs)
        if rng.random() < 0.5 and len(blob) > 2:
            a = rng.randrange(len(blob))
            blob = blob[a:a + rng.randint(1, len(blob))]
        return blob
    if pick < 0.40:
        return os.urandom(rng.randint(1, 4096))
    if pick < 0.60:
        return csi(rng)
    if pick < 0.68:
        return modes(rng)
    if pick < 0.76:
        return osc(rng)
    if pick < 0.80:
        return string_seq(rng)
    if pick < 0.88:
        return utf8_junk(rng)
    if pick < 0.92:
        # Big repeats, fills and scroll regions.
        return rng.choice([ESC + b"#8", b"x" + ESC + b"[%db" % number(rng),
                           ESC + b"[%d;%dr" % (number(rng), number(rng)),
                           ESC + b"[%dL" % number(rng), ESC + b"[%d@" % number(rng),
                           ESC + b"[8;%d;%dt" % (number(rng), number(rng))])
    return (b"line of plain text with \x1b[1;3%dmcolour\x1b[0m\r\n" % rng.randint(0, 7)) * rng.randint(1, 200)


def main():
    seconds, seed = float(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    blobs = corpus_files(sys.argv[3:])
    out = sys.stdout.fileno()
    end = time.monotonic() + seconds
    written = 0
    while time.monotonic() < end:
        buf = b"".join(chunk(rng, blobs) for _ in range(rng.randint(1, 64)))
        written += len(buf)
        os.write(out, buf)
    # Leave any string sequence, then let the terminal drain the backlog.
    os.write(out, b"\x18" + ESC + b"\\")
    time.sleep(1)
    if os.isatty(0):
        termios.tcflush(0, termios.TCIFLUSH)
    os.write(out, ESC + b"c")
    sys.stderr.write(f"{written}\n")


main()
