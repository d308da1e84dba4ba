#!/usr/bin/python3
"""Measures the real saver under a virtual X server.

    bench/saver_bench.py build/pelmora.scr [--wine build-windows/pelmora.scr] [--runs N]

Prints: start to first frame, key press to process gone, CPU over 10 s of
the intro and 10 s standing still after it, and peak memory. Targets: key to
exit under 30 ms, start to first frame under 250 ms, idle CPU under 0.5 %.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest

HZ = os.sysconf("SC_CLK_TCK")


def start_xvfb():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    return proc, ":" + number.decode().strip()


def banner_shows(d):
    root = d.screen().root
    raw = root.get_image(164, 78, 275, 78, X.ZPixmap, 0xFFFFFFFF).data
    # 32-bit BGRX pixels: a strongly blue one is the banner's letters.
    for i in range(0, len(raw), 16):
        b, g, r = raw[i], raw[i + 1], raw[i + 2]
        if b > 150 and r < 100:
            return True
    return False


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / HZ


def peak_memory_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Saver:
    def __init__(self, exe, disp, wine=False, settings=None):
        self.dir = tempfile.mkdtemp(prefix="pictale-bench-")
        os.mkdir(os.path.join(self.dir, "run"), 0o700)
        target = os.path.join(self.dir, os.path.basename(exe))
        shutil.copy2(exe, target)
        if settings is not None:
            with open(os.path.join(self.dir, "kiv.ini"), "wb") as f:
                f.write(settings)
        env = dict(os.environ, DISPLAY=disp, XDG_RUNTIME_DIR=os.path.join(self.dir, "run"))
        env.pop("QT_QPA_PLATFORM", None)
        cmd = ["wine", target, "/s"] if wine else [target, "/s"]
        if wine:
            env.setdefault("WINEDEBUG", "-all")
        self.started = time.perf_counter()
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def wait_first_frame(d, saver, timeout=20):
    while time.perf_counter() - saver.started < timeout:
        if banner_shows(d):
            return time.perf_counter() - saver.started
        time.sleep(0.001)
    raise RuntimeError("no first frame")


def key_to_exit(d, saver):
    keycode = d.keysym_to_keycode(XK.string_to_keysym("a"))
    time.sleep(0.3)
    t0 = time.perf_counter()
    xtest.fake_input(d, X.KeyPress, keycode)
    xtest.fake_input(d, X.KeyRelease, keycode)
    d.sync()
    while saver.proc.poll() is None:
        time.sleep(0.0002)
        if time.perf_counter() - t0 > 5:
            raise RuntimeError("the saver did not end on a key")
    return time.perf_counter() - t0


def measure(name, exe, disp, runs, wine=False):
    d = xdisplay.Display(disp)
    frames, exits = [], []
    for _ in range(runs):
        s = Saver(exe, disp, wine)
        try:
            frames.append(wait_first_frame(d, s))
            exits.append(key_to_exit(d, s))
        finally:
            s.close()
        time.sleep(0.2)
    # CPU: 10 s of the intro, then 10 s standing still after it.
    s = Saver(exe, disp, wine, settings=b"0\r\n 0 \r\n")
    try:
        wait_first_frame(d, s)
        pid = s.proc.pid
        c0 = cpu_seconds(pid)
        time.sleep(10)
        c1 = cpu_seconds(pid)
        time.sleep(1.5)
        c2 = cpu_seconds(pid)
        time.sleep(10)
        c3 = cpu_seconds(pid)
        peak = peak_memory_kib(pid)
    finally:
        s.close()
    print("%-8s start to first frame: median %6.1f ms (min %.1f, max %.1f, %d runs)" %
          (name, 1000 * statistics.median(frames), 1000 * min(frames), 1000 * max(frames), runs))
    print("%-8s key press to exit:    median %6.1f ms (min %.1f, max %.1f)" %
          (name, 1000 * statistics.median(exits), 1000 * min(exits), 1000 * max(exits)))
    print("%-8s CPU during the intro: %6.2f %% of one core" % (name, 100 * (c1 - c0) / 10))
    print("%-8s CPU standing still:   %6.2f %% of one core" % (name, 100 * (c3 - c2) / 10))
    if not wine:
        print("%-8s peak memory:          %6.1f MiB" % (name, peak / 1024))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe")
    ap.add_argument("--wine")
    ap.add_argument("--runs", type=int, default=10)
    args = ap.parse_args()
    xvfb, disp = start_xvfb()
    try:
        measure("linux", os.path.abspath(args.exe), disp, args.runs)
        if args.wine:
            measure("windows", os.path.abspath(args.wine), disp, max(3, args.runs // 3), wine=True)
    finally:
        xvfb.terminate()
    return 0


if __name__ == "__main__":
    sys.exit(main())
