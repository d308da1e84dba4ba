#!/usr/bin/python3
"""Measures the real program with hostile settings files, under a virtual X server.

    bench/settings_bench.py build/pelmora.scr [--runs N]

For each kind of kiv.ini (a 30 KB file asking for 32,767 copies of one long
path, a FIFO, a link to /dev/zero, 1 GB without a line break, a file at the
size bound) prints: /c start to dialog on the screen and the dialog's peak
memory; /s start to first frame and key press to process gone. Targets:
dialog within 3 s (1 s for the unreadable kinds), key to exit within 100 ms.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from saver_bench import banner_shows, key_to_exit, peak_memory_kib, start_xvfb  # noqa: E402
from Xlib import display as xdisplay  # noqa: E402

BOUND = 16 << 20  # MaxFileBytes


def thirty_kb(path):
    with open(path, "wb") as f:
        f.write(b"700\r\n 32767 \r\n/" + b"p" * 30000 + b"\r\n")


def fifo(path):
    os.mkfifo(path)


def dev_zero(path):
    os.symlink("/dev/zero", path)


def one_gb(path):
    with open(path, "wb") as f:
        f.truncate(1 << 30)


def at_bound(path):
    with open(path, "wb") as f:
        f.write(b"700\r\n 32767 \r\n")
        f.write(b"/" + b"p" * (BOUND - f.tell() - 3) + b"\r\n")


def long_interval(path):
    with open(path, "wb") as f:
        f.write(b"7" * (BOUND - 7) + b"\r\n 0 \r\n")


KINDS = [("30 KB, 32767 entries", thirty_kb), ("FIFO", fifo), ("link to /dev/zero", dev_zero),
         ("1 GB, no line break", one_gb), ("16 MiB, 32767 entries", at_bound),
         ("16 MiB interval line", long_interval)]


class Run:
    def __init__(self, exe, disp, make, switch):
        self.dir = tempfile.mkdtemp(prefix="pictale-bench-")
        os.mkdir(os.path.join(self.dir, "run"), 0o700)
        self.exe = os.path.join(self.dir, "pelmora.scr")
        shutil.copy2(exe, self.exe)
        make(os.path.join(self.dir, "kiv.ini"))
        env = dict(os.environ, DISPLAY=disp, XDG_RUNTIME_DIR=os.path.join(self.dir, "run"))
        env.pop("QT_QPA_PLATFORM", None)
        self.disp = disp
        self.started = time.perf_counter()
        self.proc = subprocess.Popen([self.exe, switch], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def wait_window(self, timeout=120):
        env = dict(os.environ, DISPLAY=self.disp)
        while time.perf_counter() - self.started < timeout:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                               env=env, capture_output=True, text=True)
            if r.stdout.split():
                return time.perf_counter() - self.started
            if self.proc.poll() is not None:
                raise RuntimeError("the program ended")
            time.sleep(0.01)
        raise RuntimeError("no window")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    exe = os.path.abspath(args.exe)
    xvfb, disp = start_xvfb()
    d = xdisplay.Display(disp)
    try:
        for name, make in KINDS:
            dialogs, peaks, frames, exits = [], [], [], []
            for _ in range(args.runs):
                r = Run(exe, disp, make, "/c")
                try:
                    dialogs.append(r.wait_window())
                    time.sleep(1)
                    peaks.append(peak_memory_kib(r.proc.pid) / 1024)
                finally:
                    r.close()
                r = Run(exe, disp, make, "/s")
                try:
                    while not banner_shows(d):
                        if time.perf_counter() - r.started > 120:
                            raise RuntimeError("no first frame")
                        time.sleep(0.001)
                    frames.append(time.perf_counter() - r.started)
                    exits.append(key_to_exit(d, r))
                finally:
                    r.close()
            print("%-22s /c dialog %7.0f ms, peak %6.1f MiB;  /s first frame %6.0f ms, key to exit %5.1f ms"
                  " (medians of %d)" % (name, 1000 * statistics.median(dialogs), statistics.median(peaks),
                                        1000 * statistics.median(frames), 1000 * statistics.median(exits),
                                        args.runs))
    finally:
        xvfb.terminate()
    return 0


if __name__ == "__main__":
    sys.exit(main())
