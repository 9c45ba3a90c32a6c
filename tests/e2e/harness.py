"""End-to-end harness: a private Xvfb display, the real executable in it, xdotool input and
screenshots read as pixels. Every test starts its own display, so tests can run side by side."""
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time


class Display:
    """An Xvfb server on a free display number; use as a context manager."""

    def __init__(self, width=1280, height=1024):
        self.width, self.height = width, height
        self.proc = None
        self.name = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.width}x{self.height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            number = r.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)

    def env(self, extra=None):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        env["QT_QPA_PLATFORM"] = "xcb"
        env.pop("WAYLAND_DISPLAY", None)
        if extra:
            env.update(extra)
        return env

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env(), capture_output=True,
                                text=True, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"xdotool {args}: {result.stderr.strip()}")
        return result.stdout.strip()

    def windows(self, pid=None, name=None):
        """Visible window ids, optionally only those of a process or with a title."""
        args = ["search", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", pid]
        args += ["--name", name if name is not None else "."]
        out = self.xdotool(*args, check=False)
        return [int(w) for w in out.split()] if out else []

    def window_name(self, window):
        return self.xdotool("getwindowname", window, check=False)

    def wait_window(self, pid=None, name=None, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(pid, name)
            if found:
                return found[0]
            time.sleep(0.1)
        raise TimeoutError(f"no window (pid={pid}, name={name!r})")

    def drag(self, start, end, button=1, steps=8):
        """Presses a button at start, moves to end in steps, releases it there."""
        self.xdotool("mousemove", *start)
        time.sleep(0.05)
        self.xdotool("mousedown", button)
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            self.xdotool("mousemove", x, y)
            time.sleep(0.02)
        self.xdotool("mouseup", button)

    def click(self, at, button=1):
        self.xdotool("mousemove", *at)
        time.sleep(0.05)
        self.xdotool("click", button)

    def wait_geometry(self, window, predicate, timeout=10):
        """The window's geometry once predicate accepts it; the last one seen otherwise."""
        deadline = time.monotonic() + timeout
        while True:
            geometry = self.geometry(window)
            if predicate(geometry) or time.monotonic() >= deadline:
                return geometry
            time.sleep(0.05)

    def geometry(self, window):
        """(x, y, width, height) of a window's client area on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self, png_path=None):
        """The whole screen as a Screenshot; also saved as PNG when a path is given."""
        raw = subprocess.run(["xwd", "-root", "-silent", "-display", self.name],
                             capture_output=True, check=True, timeout=30).stdout
        shot = Screenshot(raw)
        if png_path:
            with tempfile.NamedTemporaryFile(suffix=".xwd") as f:
                f.write(raw)
                f.flush()
                if shutil.which("convert"):
                    subprocess.run(["convert", "xwd:" + f.name, png_path], check=False, timeout=60)
        return shot


class Screenshot:
    """Pixels of an xwd dump of a 24/32-bit TrueColor screen."""

    def __init__(self, raw):
        header_size, = struct.unpack(">I", raw[:4])
        fields = struct.unpack(">25I", raw[:100])
        self.width, self.height = fields[4], fields[5]
        byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
        ncolors = fields[19]
        # A pixel takes bits_per_pixel; lines may be longer than their pixels (Xvfb's 24-bit
        # screens come as packed 3-byte pixels in lines of 4 bytes a pixel).
        self._bytes = bits_per_pixel // 8
        if bits_per_pixel not in (24, 32) or bytes_per_line < self.width * self._bytes:
            raise ValueError("expected a 24-bit TrueColor screen")
        self._little = byte_order == 0
        self._stride = bytes_per_line
        self._data = raw[header_size + ncolors * 12:]

    def pixel(self, x, y):
        """(r, g, b) at a screen position."""
        offset = y * self._stride + x * self._bytes
        px = self._data[offset:offset + self._bytes]
        if self._little:
            return px[2], px[1], px[0]
        return tuple(px[-3:])


GREY = (128, 128, 128)


def window_look_faults(shot, geometry, covered=()):
    """Where a screenshot differs from the main window's look at geometry (x, y, width, height): a
    grey 1-pixel frame, a grey title bar 30 pixels high with dark caption text at its left and a
    dark "X" at its right, the light theme's white below the bar, the black screen right around
    the window. Pixels under the rectangles in covered (boxes over the window) are not looked at."""
    x, y, w, h = geometry
    faults = []

    def visible(px, py):
        return not any(bx <= px < bx + bw and by <= py < by + bh for bx, by, bw, bh in covered)

    def check(px, py, expected, what):
        if visible(px, py) and shot.pixel(px, py) != expected:
            faults.append(f"{what} at {px - x},{py - y}: {shot.pixel(px, py)}, not {expected}")

    for dx in range(w):
        check(x + dx, y, GREY, "frame")
        check(x + dx, y + h - 1, GREY, "frame")
    for dy in range(h):
        check(x, y + dy, GREY, "frame")
        check(x + w - 1, y + dy, GREY, "frame")
    for dy in range(1, 31):
        check(x + 5, y + dy, GREY, "title bar")
        check(x + 150, y + dy, GREY, "title bar")
    # Nothing of the window lies outside its size; the theme's light background inside.
    check(x - 1, y + 60, (0, 0, 0), "screen")
    check(x + w, y + 60, (0, 0, 0), "screen")
    check(x + 60, y - 1, (0, 0, 0), "screen")
    check(x + 60, y + h, (0, 0, 0), "screen")
    check(x + 150, y + 31, (255, 255, 255), "view")
    check(x + 150, y + 125, (255, 255, 255), "view")

    def ink(left, top, right, bottom):
        return sum(1 for px in range(left, right) for py in range(top, bottom)
                   if visible(px, py) and sum(shot.pixel(px, py)) < 3 * 64)

    if ink(x + 11, y + 5, x + 90, y + 26) <= 20:
        faults.append("no caption text")
    if ink(x + 272, y + 5, x + 300, y + 26) <= 5:
        faults.append("no X")
    return faults


class SilentServer:
    """A TCP server on 127.0.0.1 that takes connections and their requests and never answers,
    so a download from it stays pending until the server closes; use as a context manager."""

    def __init__(self):
        self._listener = socket.create_server(("127.0.0.1", 0))
        self._listener.settimeout(0.2)
        self._connections = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self.port = self._listener.getsockname()[1]
        self.requests = []

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    def _serve(self):
        while not self._stop.is_set():
            try:
                connection, _ = self._listener.accept()
            except OSError:
                continue
            connection.settimeout(5)
            self._connections.append(connection)
            try:
                self.requests.append(connection.recv(65536))
            except OSError:
                pass

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(timeout=5)
        for connection in self._connections:
            connection.close()
        self._listener.close()


def run_updater(exe, display, args, env=None, **kwargs):
    """Starts the updater in the display with its standard output captured."""
    return subprocess.Popen([exe, *args], env=display.env(env), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, **kwargs)
