"""What the tests of the Windows executable under Wine share. A module makes one private Wine
prefix and one private Xvfb (Wine's desktop process stays bound to the display it started on) and
runs its cases one after another in them; the prefix's wineserver, and with it every Windows
process of the prefix, is ended when the module ends."""
import os
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "update"))
from update_support import (ZIP_TIME, Server, close_box, harness, make_zip, send_close,  # noqa: E402,F401
                            transient_for, wait_for)

UPDATER = os.environ.get("TAVRO_WINE_UPDATER", "")
STANDIN = os.environ.get("TAVRO_WINE_STANDIN", "")
HELPER = os.environ.get("TAVRO_WINE_HELPER", "")
WORK_DIR = os.environ.get("TAVRO_WINE_WORK_DIR", "")
ARTIFACTS = os.environ.get("TAVRO_ARTIFACTS_DIR", "")

TITLE = "Tavro.Updater"
BOX_TITLE = "提示"
SCREEN = (1280, 1024)
SIZE = (302, 132)
MISUSE_TEXT = "不要点我，我是更新程序!"
# What the Unix parent sees of a Windows exit code 0: ExitProcess under Wine has the wineserver
# end the process's other threads, and on a loaded machine the server ends the whole Unix process
# with SIGKILL first; the exit code 0 stays with the server, out of a Unix parent's sight.
EXIT_0 = (0, -9)


def check_programs():
    """Skips the module when it is run without its programs named (by hand, outside ctest);
    fails it when a program named is not there."""
    named = {"TAVRO_WINE_UPDATER": UPDATER, "TAVRO_WINE_STANDIN": STANDIN, "TAVRO_WINE_HELPER": HELPER,
             "TAVRO_WINE_WORK_DIR": WORK_DIR}
    if not all(named.values()):
        raise unittest.SkipTest("set " + ", ".join(named) + " to run the Windows executable under Wine")
    for name, path in list(named.items())[:3]:
        if not os.path.isfile(path):
            raise RuntimeError(f"{name} names no file: {path}")


def windows_path(path):
    """The path as a program in the prefix sees it: the Unix root is drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    """A fresh prefix under folder, with its programs drawing on display."""

    def __init__(self, folder, display):
        self.folder = folder
        self.prefix = os.path.join(folder, "prefix")
        self.display = display

    def env(self, extra=None):
        env = self.display.env(extra)
        env.pop("QT_QPA_PLATFORM", None)  # meant for the Linux build; the Windows Qt has its own
        env.update({"WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"})
        return env

    def create(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        env = self.env()
        env.pop("DISPLAY")
        subprocess.run(["wineboot", "-i"], env=env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=300)

    def end(self):
        """Ends the prefix's wineserver and every process of the prefix with it."""
        subprocess.run(["wineserver", "-k"], env=self.env(), timeout=60, check=False)
        wait_for(lambda: not self.processes(), timeout=30, what="the prefix's processes to end")

    def start(self, exe, args=(), **kwargs):
        return subprocess.Popen(["wine", exe, *args], env=self.env(), **kwargs)

    def run(self, exe, args=(), timeout=120):
        return subprocess.run(["wine", exe, *args], env=self.env(), capture_output=True, timeout=timeout)

    @property
    def temp_folder(self):
        """The user's temporary folder: Wine takes it from the prefix's registry, not from $TEMP."""
        users = os.path.join(self.prefix, "drive_c", "users")
        found = [os.path.join(users, user, "Temp") for user in os.listdir(users)
                 if os.path.isdir(os.path.join(users, user, "Temp"))]
        if len(found) != 1:
            raise RuntimeError(f"no single user Temp folder in {users}: {found}")
        return found[0]

    def temp_files(self):
        folder = self.temp_folder
        return {name for name in os.listdir(folder) if os.path.isfile(os.path.join(folder, name))}

    def processes(self):
        """{Linux pid: Windows command line} of the processes running in this prefix."""
        found = {}
        marker = b"\0WINEPREFIX=" + os.fsencode(self.prefix) + b"\0"
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if marker not in b"\0" + f.read():
                        continue
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
                with open(f"/proc/{entry}/stat", "rb") as f:
                    if f.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                        continue
            except OSError:
                continue
            found[int(entry)] = command
        return found

    def running(self, path):
        """Linux pids of the processes whose command line names the program at path, whichever
        way it was started (a Unix path from the test, a Windows path from inside the prefix)."""
        names = (os.path.abspath(path), windows_path(path))
        return {pid for pid, command in self.processes().items()
                if any(command == n or command.startswith(n + " ") or command.startswith('"' + n + '"')
                       for n in names)}

    def kill(self, pids):
        for pid in pids:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass

    def clipboard(self):
        result = self.run(HELPER, ["clipboard"])
        return result.stdout.decode() if result.returncode == 0 else None


class StandIn:
    """The stand-in application copied into folder as app.exe, with child.exe beside it (so each
    instance starts a child). Every start appends "<Windows pid> <file name> <version>" to
    started.log there."""

    def __init__(self, wine, folder):
        self.wine = wine
        self.folder = folder
        self.path = os.path.join(folder, "app.exe")
        self.child = os.path.join(folder, "child.exe")
        os.makedirs(folder, exist_ok=True)
        shutil.copy2(STANDIN, self.path)
        shutil.copy2(STANDIN, self.child)
        self.process = None

    def started(self):
        """(file name, version) of each start so far."""
        try:
            with open(os.path.join(self.folder, "started.log")) as f:
                return [tuple(line.split(" ")[1:3]) for line in f.read().splitlines()]
        except FileNotFoundError:
            return []

    def start(self):
        """Starts the old version and waits until it and its child run."""
        before = len(self.started())
        self.process = self.wine.start(self.path, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        wait_for(lambda: len(self.started()) >= before + 2 and self.wine.running(self.child), timeout=60,
                 what="the application and its child")
        return self.pids()

    def pids(self):
        """Linux pids of every running app.exe and child.exe of this folder."""
        return self.wine.running(self.path) | self.wine.running(self.child)

    def stop(self):
        self.wine.kill(self.pids())
        if self.process:
            if self.process.poll() is None:
                self.process.kill()
            self.process.wait(30)


def output_after_exit(process, timeout=120):
    """What the process wrote to its standard output pipe, read once it has exited. Not read to
    the pipe's end: under Wine a process that the prefix starts for the updater (through the
    shell) may hold the pipe open after the updater is gone."""
    process.wait(timeout)
    os.set_blocking(process.stdout.fileno(), False)
    data = b""
    while True:
        try:
            chunk = os.read(process.stdout.fileno(), 65536)
        except BlockingIOError:
            return data
        if not chunk:
            return data
        data += chunk


def screenshot(display, name):
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
        return display.screenshot(os.path.join(ARTIFACTS, "wine-" + name + ".png"))
    return display.screenshot()


def window_named(display, pid, title, timeout=60):
    """A visible window of the process whose title is exactly title (compared here: xdotool's
    patterns are not reliable beyond ASCII)."""
    def find():
        for window in display.windows(pid=pid):
            if display.window_name(window) == title:
                return window
        return None
    return wait_for(find, timeout=timeout, what=f"a window {title!r} of {pid}")


def box_text(wine, display, box):
    """The message box's title and text, as the box copies them on Ctrl+C (Qt's boxes on Windows
    put "---\\ntitle\\n---\\ntext\\n---\\nbuttons" on the clipboard)."""
    display.xdotool("windowfocus", "--sync", box)
    display.xdotool("key", "--clearmodifiers", "ctrl+c")
    copied = wait_for(lambda: wine.clipboard(), timeout=30, what="the box's text on the clipboard")
    parts = [p.strip("\r\n") for p in copied.replace("\r\n", "\n").split("---------------------------\n")]
    parts = [p for p in parts if p]
    return parts[0], parts[1]
