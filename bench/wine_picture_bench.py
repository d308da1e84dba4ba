#!/usr/bin/python3
"""Measures the Windows saver under Wine while large pictures load.

    bench/wine_picture_bench.py build-windows/pelmora.scr [--runs N]

The slides (every 100 ms) are a 20000 x 20000 bitmap of 1.2 GB, sparse on
the disk, and a 6000 x 4000 photograph-like JPEG. Once the slides run, a key
is pressed through the X server. Prints key press to process gone for each
picture. Target: under 250 ms, whatever is loading. Uses the Wine prefix
that tools/test-windows.sh makes, unless WINEPREFIX names another.
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from saver_bench import Saver, key_to_exit, start_xvfb, wait_first_frame  # noqa: E402
from Xlib import display as xdisplay  # noqa: E402

# The intro takes about ten seconds before the first slide.
INTRO_SECONDS = 11.0


def huge_bitmap(path, width=20000, height=20000):
    stride = (width * 3 + 3) // 4 * 4
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + stride * height, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 3780, 3780, 0, 0))
        f.truncate(54 + stride * height)


def photo(path, width=6000, height=4000):
    # Fine detail everywhere: rows cut from one long non-repeating run.
    run = bytes((i * 7 + (i // 997) * 31) % 251 for i in range(3 * width + 4 * height))
    ppm = bytearray(b"P6 %d %d 255\n" % (width, height))
    for y in range(height):
        at = (y * 13) % (len(run) - 3 * width)
        ppm += run[at:at + 3 * width]
    with open(path, "wb") as f:
        subprocess.run(["cjpeg", "-quality", "90"], input=bytes(ppm), stdout=f, check=True)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    # The Wine prefix of the Windows tests, which asks nothing and fetches nothing.
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.environ.setdefault("WINEPREFIX", os.path.join(root, "build-windows", "wineprefix"))
    os.environ.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    pictures = tempfile.mkdtemp(prefix="pictale-pictures-")
    xvfb, disp = start_xvfb()
    try:
        huge_bitmap(os.path.join(pictures, "huge.bmp"))
        photo(os.path.join(pictures, "photo.jpg"))
        d = xdisplay.Display(disp)
        for name, what in (("huge.bmp", "20000 x 20000 bitmap, 1.2 GB"), ("photo.jpg", "6000 x 4000 JPEG")):
            settings = ("100\r\n1\r\n%s\r\n" % windows_path(os.path.join(pictures, name))).encode()
            exits = []
            for _ in range(args.runs):
                s = Saver(os.path.abspath(args.exe), disp, wine=True, settings=settings)
                try:
                    wait_first_frame(d, s)
                    time.sleep(INTRO_SECONDS)
                    exits.append(key_to_exit(d, s))
                finally:
                    s.close()
                time.sleep(0.2)
            print("windows  key press to exit, slides of a %s: median %6.1f ms (min %.1f, max %.1f, %d runs)" %
                  (what, 1000 * statistics.median(exits), 1000 * min(exits), 1000 * max(exits), args.runs))
    finally:
        xvfb.terminate()
        shutil.rmtree(pictures, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
