"""What the update tests under Xvfb share: a local HTTP server with scripted replies, zip archives,
the stand-in application, the updater run with its own temporary folder, and closing windows the
ways a user can (a key, or the window manager's close command sent as WM_DELETE_WINDOW)."""
import ctypes
import http.server
import io
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

EXE = os.environ.get("TAVRO_UPDATER_EXE", "")
FAKE_APP = os.environ.get("TAVRO_FAKE_APP", "")
ARTIFACTS = os.environ.get("TAVRO_ARTIFACTS_DIR", "")

ZIP_TIME = (2021, 3, 4, 5, 6, 8)


def make_zip(entries):
    """A deflated zip archive of (name, bytes) or (name, bytes, Unix mode) entries, every entry
    dated ZIP_TIME and made on Unix; an entry without a mode records none."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, *mode in entries:
            info = zipfile.ZipInfo(name, date_time=ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = mode[0] << 16 if mode else 0
            archive.writestr(info, data)
    return buffer.getvalue()


class Server:
    """HTTP on 127.0.0.1 with a port the system picks. routes maps a path to (status, reason, body);
    a body of None streams slowly until the client goes away (bounded to a minute)."""

    def __init__(self, routes):
        self.routes = routes
        self.requests = []
        self.streaming = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                server.requests.append(self.path)
                status, reason, body = server.routes.get(self.path, (404, "Not Found", b"not here"))
                self.send_response(status, reason)
                if body is None:
                    self.send_header("Content-Length", str(100 * 1024 * 1024))
                    self.end_headers()
                    deadline = time.monotonic() + 60
                    try:
                        while time.monotonic() < deadline:
                            self.wfile.write(b"\0" * 1024)
                            self.wfile.flush()
                            server.streaming.set()
                            time.sleep(0.05)
                    except OSError:
                        pass
                    self.close_connection = True
                    return
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}{path}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class FakeApp:
    """The stand-in application copied to a path; start() runs it there as the old version. Every
    instance records "<pid> <version.txt>" in started.log beside it. Not installed, the path only
    names where an update is to bring it."""

    def __init__(self, path, installed=True):
        self.path = path
        if installed:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy2(FAKE_APP, path)
        self.process = None

    @property
    def log(self):
        return os.path.join(os.path.dirname(self.path), "started.log")

    def started(self):
        try:
            with open(self.log) as f:
                return [line.split(" ", 1) for line in f.read().splitlines()]
        except FileNotFoundError:
            return []

    def start(self):
        self.process = subprocess.Popen([self.path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for(lambda: self.started(), what="the application's start")

    def kill_all(self):
        for pid, _ in self.started():
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.process and self.process.poll() is None:
            self.process.kill()
        if self.process:
            self.process.wait()


def executable_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def wait_for(condition, timeout=30, what="a condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise TimeoutError(f"waited in vain for {what}")


def run_updater(display, args, root, temp_folder=None, pipes=False, closed=()):
    """The updater in the display, working in root/cwd with TMPDIR root/tmp unless given. Its
    output goes to root/stdout.txt and root/stderr.txt, or to pipes when asked; the descriptors
    in closed (0, 1, 2) are closed when it starts, as a daemon or launcher may start it."""
    env = display.env({"TMPDIR": temp_folder or os.path.join(root, "tmp")})
    cwd = os.path.join(root, "cwd")
    if pipes:
        return subprocess.Popen([EXE, *args], env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def close_streams():
        for fd in closed:
            os.close(fd)

    with open(os.path.join(root, "stdout.txt"), "wb") as out, open(os.path.join(root, "stderr.txt"), "wb") as err:
        return subprocess.Popen([EXE, *args], env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                preexec_fn=close_streams if closed else None)


def main_window(display, pid):
    """The updater's own window: its visible window that is not a message box."""
    def find():
        boxes = set(display.windows(name="^提示$"))
        mine = [w for w in display.windows(pid=pid) if w not in boxes]
        return mine[0] if mine else None
    return wait_for(find, what="the main window")


def transient_for(display, window):
    out = subprocess.run(["xprop", "-display", display.name, "-id", str(window), "WM_TRANSIENT_FOR"],
                         capture_output=True, text=True, timeout=30).stdout
    return int(out.rsplit("#", 1)[1].strip(), 16) if "#" in out else None


def send_close(display, window):
    """What a window manager's close button does: a WM_DELETE_WINDOW client message."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    dpy = x11.XOpenDisplay(display.name.encode())
    if not dpy:
        raise RuntimeError("cannot open the display")
    try:
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


def close_box(display, box, how):
    """Closes a message box by "ok" (Return on its default button), "escape" or "close"."""
    if how == "close":
        send_close(display, box)
        return
    display.xdotool("windowfocus", "--sync", box)
    display.xdotool("key", "--clearmodifiers", "Return" if how == "ok" else "Escape")


def screenshot(display, name):
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
        return display.screenshot(os.path.join(ARTIFACTS, name + ".png"))
    return display.screenshot()
