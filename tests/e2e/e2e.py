#!/usr/bin/python3
"""End-to-end tests of the real pelmora.scr under a virtual X server.

Usage: e2e.py PELMORA_SCR CASE...   (cases: saver, key, buttons, key_while_loading,
second, settings, slideshow, cancel_while_previewing, browser, help, hostile;
"all" runs every one). Each case copies the program into
a folder of its own, so that its kiv.ini lies beside it, and runs it on a
fresh Xvfb. Prints one line per case and a closing "N passed, N failed".
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import traceback

from PIL import Image

SCREEN = (1024, 768)


class Display:
    """A virtual X server of its own."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        self.name = ":" + number.decode().strip()

    def env(self, run_dir):
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = self.name
        env["XDG_RUNTIME_DIR"] = run_dir
        return env

    def shot(self):
        data = subprocess.run(["import", "-display", self.name, "-window", "root", "ppm:-"],
                              check=True, capture_output=True).stdout
        path = tempfile.mktemp(suffix=".ppm")
        with open(path, "wb") as f:
            f.write(data)
        image = Image.open(path).convert("RGB")
        image.load()
        os.unlink(path)
        return image

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.name)
        return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Program:
    """pelmora.scr copied into a folder of its own."""

    def __init__(self, exe, display):
        self.dir = tempfile.mkdtemp(prefix="pictale-e2e-")
        self.run_dir = os.path.join(self.dir, "run")
        os.mkdir(self.run_dir, 0o700)
        self.app = os.path.join(self.dir, "app")
        os.mkdir(self.app)
        self.exe = os.path.join(self.app, "pelmora.scr")
        shutil.copy2(exe, self.exe)
        self.display = display
        self.procs = []

    def start(self, *args, cwd=None, extra_env=None):
        env = self.display.env(self.run_dir)
        env.update(extra_env or {})
        p = subprocess.Popen([self.exe, *args], env=env, cwd=cwd or self.app,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(p)
        return p

    def settings_path(self):
        return os.path.join(self.app, "kiv.ini")

    def window_of(self, proc, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            r = self.display.xdotool("search", "--onlyvisible", "--pid", str(proc.pid))
            ids = r.stdout.split()
            if ids:
                return ids[-1]
            if proc.poll() is not None:
                raise AssertionError("the program ended before showing a window: %s" % proc.returncode)
            time.sleep(0.05)
        raise AssertionError("no window appeared")

    def open_dialog(self, settings=None, cwd=None, settle=0.3):
        """Starts /c (over `settings` as kiv.ini, when given) and gives its window the keyboard."""
        if settings is not None:
            with open(self.settings_path(), "wb") as f:
                f.write(settings)
        dialog = self.start("/c", cwd=cwd)
        wid = self.window_of(dialog)
        time.sleep(settle)
        self.display.xdotool("windowfocus", "--sync", wid)
        return dialog, wid

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def ended(proc, timeout=3):
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        return None


def has_colour(image, box, test):
    x0, y0, x1, y1 = box
    for y in range(y0, y1):
        for x in range(x0, x1):
            if test(image.getpixel((x, y))):
                return True
    return False


def black(p):
    return p[0] < 8 and p[1] < 8 and p[2] < 8


def wait_for_intro(display, timeout=8):
    """Until the banner shows; returns the screenshot."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        image = display.shot()
        if has_colour(image, (164, 78, 439, 156), lambda p: p[2] > 150 and p[0] < 100):
            return image
        time.sleep(0.05)
    raise AssertionError("the intro pictures did not show")


# ---- cases ----

def case_saver(exe, display):
    """/s: black screen, intro pictures at their pixels; a movement after a recorded one ends it."""
    prog = Program(exe, display)
    try:
        saver = prog.start("/s")
        image = wait_for_intro(display)
        for point in [(1020, 760), (700, 500), (600, 20), (20, 600), (500, 700)]:
            expect(black(image.getpixel(point)), "not black at %s: %s" % (point, image.getpixel(point)))
        # The banner at 164,78 (275 x 78) and the presents picture at 176,230 (270 x 55).
        expect(has_colour(image, (164, 78, 439, 156), lambda p: p[2] > 150 and p[0] < 100), "no blue banner")
        expect(not has_colour(image, (0, 0, 160, 70), lambda p: not black(p)), "something left of the banner")
        expect(has_colour(image, (176, 230, 446, 285), lambda p: p[1] > 150 and p[0] < 100 and p[2] < 100),
               "no green presents picture")
        expect(not has_colour(image, (446, 0, 1024, 768), lambda p: not black(p)), "something right of the pictures")
        # The window covers the whole screen.
        wid = prog.window_of(saver)
        geometry = display.xdotool("getwindowgeometry", wid).stdout
        expect("1024x768" in geometry, "window geometry: %s" % geometry)
        # Pointer over the black part of the window: the first move records, the second ends it.
        display.xdotool("mousemove", "800", "600")
        time.sleep(0.3)
        expect(saver.poll() is None, "ended on the first movement")
        display.xdotool("mousemove", "810", "600")
        expect(ended(saver) == 0, "did not end with status 0 on a movement: %s" % saver.returncode)
    finally:
        prog.close()


def case_key(exe, display):
    """/s ends on a key, with status 0; no environment variable moves it off the screen."""
    prog = Program(exe, display)
    try:
        saver = prog.start("/s", extra_env={"PICTALE_BACKEND": "headless"})
        wait_for_intro(display)
        display.xdotool("key", "a")
        expect(ended(saver) == 0, "did not end with status 0 on a key: %s" % saver.returncode)
    finally:
        prog.close()


def case_second(exe, display):
    """A second start ends at once whatever its command line; others open nothing."""
    prog = Program(exe, display)
    try:
        first = prog.start("/s")
        wait_for_intro(display)
        for args in (["/c"], ["/s"], []):
            start = time.time()
            second = prog.start(*args)
            expect(ended(second, 5) == 0, "second start %s did not end with 0" % args)
            expect(time.time() - start < 3, "second start took too long")
        expect(first.poll() is None, "the first instance ended")
        first.kill()
        first.wait()
        # The lock goes with the killed process: the next start runs.
        for args in ([], ["/p", "1234"], ["/S"], ["x" * 5000], ["\u00fcber"]):
            other = prog.start(*args)
            expect(ended(other, 5) == 0, "%r did not end with 0" % args[:1])
        again = prog.start("/s")
        wait_for_intro(display)
        expect(again.poll() is None, "a start after a killed instance did not run")
    finally:
        prog.close()


def case_settings(exe, display):
    """/c with a prepared kiv.ini, Alt+A: the file is rewritten as the rules say."""
    prog = Program(exe, display)
    try:
        dialog, wid = prog.open_dialog(b"1000\r\n 3 \r\n  /pics/a.jpg \r\n/pics/b c.bmp\n/pics/\xc3\xbc.gif\r\n/dropped.jpg\r\n")
        display.xdotool("key", "alt+a")
        expect(ended(dialog, 5) == 0, "Alt+A did not close the dialog with 0: %s" % dialog.returncode)
        with open(prog.settings_path(), "rb") as f:
            got = f.read()
        want = b"1000\r\n 3 \r\n/pics/a.jpg\r\n/pics/b c.bmp\r\n/pics/\xc3\xbc.gif\r\n"
        expect(got == want, "kiv.ini is %r" % got)
    finally:
        prog.close()


def solid_bmp(path, rgb, width=40, height=30):
    Image.new("RGB", (width, height), rgb).save(path, "BMP")


def case_slideshow(exe, display):
    """Three solid pictures at interval 200 appear after the intro in list order, inside 600 x 467."""
    prog = Program(exe, display)
    try:
        # Colours that none of the intro pictures has.
        colours = [(255, 0, 255), (0, 255, 255), (255, 255, 0)]
        paths = []
        for i, c in enumerate(colours):
            p = os.path.join(prog.dir, "p%d.bmp" % i)
            solid_bmp(p, c)
            paths.append(p)
        with open(prog.settings_path(), "wb") as f:
            f.write(b"200\r\n 3 \r\n" + b"".join(p.encode() + b"\r\n" for p in paths))
        saver = prog.start("/s")
        wait_for_intro(display)
        # The intro ends when its pictures go.
        deadline = time.time() + 20
        while time.time() < deadline and has_colour(display.shot(), (164, 78, 439, 156),
                                                     lambda p: p[2] > 150 and p[0] < 100):
            time.sleep(0.1)
        seen = []
        # Read the screen straight from the X server: fast enough to see
        # every slide of 200 ms.
        from Xlib import X, display as xdisplay
        d = xdisplay.Display(display.name)
        root = d.screen().root
        deadline = time.time() + 25
        while time.time() < deadline and len(seen) < 8:
            raw = root.get_image(0, 0, 640, 480, X.ZPixmap, 0xFFFFFFFF).data
            found = None
            for y in range(0, 480, 5):
                row = y * 640 * 4
                for x in range(0, 640, 5):
                    i = row + x * 4
                    pixel = (raw[i + 2], raw[i + 1], raw[i])
                    if pixel in colours:
                        expect(x < 600 and y < 467, "picture outside the area at %s" % ((x, y),))
                        found = colours.index(pixel)
            if found is not None and (not seen or seen[-1] != found):
                seen.append(found)
            expect(saver.poll() is None, "the saver ended")
            time.sleep(0.02)
        expect(len(seen) >= 4, "too few slides seen: %s" % seen)
        start = seen[0]
        for k, s in enumerate(seen):
            expect(s == (start + k) % 3, "slides out of list order: %s" % seen)
    finally:
        prog.close()


def sparse_bmp(path, width, height):
    """A 24-bit BMP of width x height whose pixel rows are a hole in the file: huge, yet cheap to make."""
    import struct
    stride = (width * 3 + 3) // 4 * 4
    fits = 54 + stride * height < 1 << 32  # else the sizes say 0, as they may
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + stride * height if fits else 0, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height if fits else 0, 0, 0, 0, 0))
        f.truncate(54 + stride * height)


def jpeg_claiming(path, width, height, size):
    """A JPEG whose header claims width x height, padded with zeros to size bytes (sparse)."""
    import io
    import struct
    buf = io.BytesIO()
    Image.new("RGB", (16, 16), (200, 100, 50)).save(buf, "JPEG")
    data = buf.getvalue()
    sof = data.index(b"\xff\xc0")
    data = data[:sof + 5] + struct.pack(">HH", height, width) + data[sof + 9:data.rindex(b"\xff\xd9")]
    with open(path, "wb") as f:
        f.write(data)
        f.truncate(size - 2)
        f.seek(size - 2)
        f.write(b"\xff\xd9")


def peak_mib(proc):
    with open("/proc/%d/status" % proc.pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def case_key_while_loading(exe, display):
    """Slides of huge pictures as fast as they come: a key ends the saver at once, whatever is loading."""
    pictures = [
        ("a 20000 x 20000 BMP (1.2 GB)", "huge.bmp", lambda p: sparse_bmp(p, 20000, 20000)),
        ("a 12 GB sparse BMP", "sparse.bmp", lambda p: sparse_bmp(p, 63245, 63245)),
        ("a 2 GB JPEG claiming 65535 x 65535", "claim.jpg", lambda p: jpeg_claiming(p, 65535, 65535, 2 << 30)),
    ]
    for what, name, make in pictures:
        prog = Program(exe, display)
        try:
            path = os.path.join(prog.dir, name)
            make(path)
            with open(prog.settings_path(), "wb") as f:
                f.write(b"1\r\n 2 \r\n" + (path.encode() + b"\r\n") * 2)
            saver = prog.start("/s")
            wait_for_intro(display)
            deadline = time.time() + 20
            while time.time() < deadline and has_colour(display.shot(), (164, 78, 439, 156),
                                                         lambda p: p[2] > 150 and p[0] < 100):
                time.sleep(0.1)
            time.sleep(1.0)
            expect(saver.poll() is None, "the saver ended by itself with %s" % what)
            peak = peak_mib(saver)
            start = time.time()
            display.xdotool("key", "a")
            status = ended(saver, timeout=5)
            took = time.time() - start
            print("%s: key to exit %.0f ms (xdotool included), peak memory %.0f MiB" % (what, took * 1000, peak))
            # A generous guard that only catches a saver held up by the load.
            expect(status == 0, "did not end with status 0 on a key with %s: %s" % (what, saver.returncode))
            expect(took < 2.0, "took %.2f s to end with %s" % (took, what))
        finally:
            prog.close()


def case_cancel_while_previewing(exe, display):
    """/c: Cancel right after a click on a 1.2 GB BMP starts its preview ends the dialog at once."""
    prog = Program(exe, display)
    try:
        pictures = os.path.join(prog.dir, "pictures")
        os.mkdir(pictures)
        sparse_bmp(os.path.join(pictures, "huge.bmp"), 20000, 20000)
        dialog, wid = prog.open_dialog(cwd=pictures, settle=0.5)
        # The first row of the file list, which stands at 122,64 in the dialog.
        display.xdotool("mousemove", "--window", wid, "150", "73")
        time.sleep(0.2)
        display.xdotool("click", "1")
        time.sleep(0.2)
        expect(dialog.poll() is None, "the dialog closed")
        start = time.time()
        display.xdotool("key", "alt+c")
        status = ended(dialog, timeout=10)
        took = time.time() - start
        print("Cancel to exit while the 1.2 GB preview loads: %.0f ms (xdotool included)" % (took * 1000))
        expect(status == 0, "Cancel did not close the dialog with 0: %s" % dialog.returncode)
        # A generous guard that only catches a dialog held up by the load.
        expect(took < 2.0, "took %.2f s to end" % took)
    finally:
        prog.close()


def case_browser(exe, display):
    """/c in a folder of pictures: a double-click on a file adds its full path; Alt+A saves it last."""
    prog = Program(exe, display)
    try:
        pictures = os.path.join(prog.dir, "pictures")
        os.mkdir(pictures)
        solid_bmp(os.path.join(pictures, "Alpha.BMP"), (10, 200, 30))
        with open(os.path.join(pictures, "notes.txt"), "w") as f:
            f.write("not listed")
        with open(prog.settings_path(), "wb") as f:
            f.write(b"700\r\n 1 \r\n/stored.jpg\r\n")
        dialog, wid = prog.open_dialog(cwd=pictures, settle=0.5)
        # The first row of the file list, which stands at 122,64 in the dialog.
        display.xdotool("mousemove", "--window", wid, "150", "73")
        time.sleep(0.2)
        display.xdotool("click", "--repeat", "2", "--delay", "60", "1")
        time.sleep(0.5)
        expect(dialog.poll() is None, "the dialog closed")
        display.xdotool("key", "alt+a")
        expect(ended(dialog, 5) == 0, "Alt+A did not close the dialog with 0")
        with open(prog.settings_path(), "rb") as f:
            got = f.read()
        want = b"700\r\n 2 \r\n/stored.jpg\r\n" + os.path.join(pictures, "Alpha.BMP").encode() + b"\r\n"
        expect(got == want, "kiv.ini is %r" % got)
    finally:
        prog.close()


def case_buttons(exe, display):
    """/s ends on either X button (back, forward) as on any other, with status 0."""
    for button in ("8", "9"):
        prog = Program(exe, display)
        try:
            saver = prog.start("/s")
            wait_for_intro(display)
            # The pointer goes over the black part of the window, away from
            # the title picture sliding by (the intro pictures take no
            # input). A bare X server moves it only once a window is there;
            # that one movement is recorded and does not end the saver.
            display.xdotool("mousemove", "800", "600")
            time.sleep(0.3)
            expect(saver.poll() is None, "the saver ended before the click")
            display.xdotool("click", button)
            expect(ended(saver, 10) == 0, "X button %s did not end the saver with 0: %s" % (button, saver.returncode))
        finally:
            prog.close()


def geometry(display, wid):
    """The place and size of a window: x, y, width, height."""
    out = display.xdotool("getwindowgeometry", wid).stdout
    x, y = out.split("Position:")[1].split()[0].split(",")
    w, h = out.split("Geometry:")[1].split()[0].split("x")
    return int(x), int(y), int(w), int(h)


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def case_help(exe, display):
    """/c, Alt+H: the help window opens on the screen beside the dialog, whose buttons stay in sight and work."""
    prog = Program(exe, display)
    try:
        dialog, wid = prog.open_dialog(b"700\r\n 1 \r\n  /a.jpg  \r\n")
        display.xdotool("key", "alt+h")
        deadline = time.time() + 10
        help_wid = None
        while time.time() < deadline and not help_wid:
            ids = display.xdotool("search", "--onlyvisible", "--name", "Driftglow Help").stdout.split()
            help_wid = ids[-1] if ids else None
            time.sleep(0.05)
        expect(help_wid, "no help window")
        time.sleep(0.3)
        there = geometry(display, wid)
        placed = geometry(display, help_wid)
        expect(placed[2:] == (522, 428), "help window size %s" % (placed[2:],))
        expect(0 <= placed[0] and placed[0] + placed[2] <= SCREEN[0] and 0 <= placed[1]
               and placed[1] + placed[3] <= SCREEN[1], "help window off the screen: %s" % (placed,))
        # The dialog's buttons "&Help", "&Accept" and "&Cancel", in its inner area.
        for name, box in (("Help", (394, 130, 75, 23)), ("Accept", (394, 160, 77, 23)), ("Cancel", (394, 190, 77, 23))):
            on_screen = (there[0] + box[0], there[1] + box[1], box[2], box[3])
            expect(not overlaps(placed, on_screen), "the help window %s covers %s at %s" % (placed, name, on_screen))
        # "&Accept" takes a click beside the help window: the dialog writes and goes, the help window stays.
        display.xdotool("mousemove", "--window", wid, "432", "171")
        time.sleep(0.2)
        display.xdotool("click", "1")
        deadline = time.time() + 5
        while time.time() < deadline:
            ids = display.xdotool("search", "--onlyvisible", "--pid", str(dialog.pid)).stdout.split()
            if wid not in ids:
                break
            time.sleep(0.05)
        expect(wid not in ids, "the dialog did not close on a click of Accept")
        expect(help_wid in ids, "the help window went with the dialog")
        with open(prog.settings_path(), "rb") as f:
            expect(f.read() == b"700\r\n 1 \r\n/a.jpg\r\n", "Accept did not write the settings file")
        expect(dialog.poll() is None, "the program ended while the help window is open")
    finally:
        prog.close()


def case_hostile(exe, display):
    """kiv.ini that is no readable file (a FIFO, a link to /dev/zero, 1 GB): /s ends on a key, /c shows its dialog."""
    def make_fifo(path):
        os.mkfifo(path)

    def make_zero_link(path):
        os.symlink("/dev/zero", path)

    def make_huge(path):
        with open(path, "wb") as f:
            f.truncate(1 << 30)

    for what, make in (("a FIFO", make_fifo), ("a link to /dev/zero", make_zero_link), ("1 GB", make_huge)):
        for switch in ("/s", "/c"):
            prog = Program(exe, display)
            try:
                make(prog.settings_path())
                proc = prog.start(switch)
                if switch == "/s":
                    wait_for_intro(display)
                    display.xdotool("key", "a")
                    expect(ended(proc) == 0, "%s: /s did not end on a key: %s" % (what, proc.returncode))
                else:
                    # A generous guard: only a dialog that never comes fails here.
                    wid = prog.window_of(proc, timeout=5)
                    expect(proc.poll() is None, "%s: the dialog ended" % what)
                    display.xdotool("windowfocus", "--sync", wid)
                    display.xdotool("key", "alt+c")
                    expect(ended(proc, 5) == 0, "%s: Alt+C did not close the dialog" % what)
                    # Cancel writes nothing: what stood there stands.
                    path = prog.settings_path()
                    if what == "a FIFO":
                        expect(stat.S_ISFIFO(os.lstat(path).st_mode), "the FIFO is gone")
                    elif what == "1 GB":
                        expect(os.path.getsize(path) == 1 << 30, "the big file changed")
                    else:
                        expect(os.readlink(path) == "/dev/zero", "the link changed")
            finally:
                prog.close()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    exe = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or ["all"]
    if names == ["all"]:
        names = list(CASES)
    passed = failed = 0
    for name in names:
        display = Display()
        try:
            CASES[name](exe, display)
            print("PASS", name)
            passed += 1
        except Exception:
            print("FAIL", name)
            traceback.print_exc()
            failed += 1
        finally:
            display.close()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
