"""The main window of the real program in a private X server: opened centred at 302 by 132 with
its grey title bar and frame, moved by dragging its title bar (the server has no window manager,
so the program moves the window itself), and closed by "X" with exit code 0."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

EXE = os.environ.get("TAVRO_UPDATER_EXE", "")
ARTIFACTS = os.environ.get("TAVRO_ARTIFACTS_DIR", tempfile.gettempdir())
TITLE = r"^Tavro\.Updater$"
BOX_TITLE = "提示"
GREY = harness.GREY
SCREEN = (1280, 1024)
SIZE = (302, 132)


def centred():
    return ((SCREEN[0] - SIZE[0]) // 2, (SCREEN[1] - SIZE[1]) // 2)


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.isfile(EXE), "TAVRO_UPDATER_EXE names no file")
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.temp = tempfile.TemporaryDirectory()
        self.addCleanup(self.temp.cleanup)
        os.makedirs(os.path.join(self.temp.name, "tmp"))
        self.display = harness.Display(*SCREEN)
        self.display.__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)

    def start(self, args):
        # No session bus answers, so the window has the light look whatever the machine's desktop is.
        env = {"TMPDIR": os.path.join(self.temp.name, "tmp"),
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.temp.name, "no-bus")}
        proc = harness.run_updater(EXE, self.display, args, env=env)

        def stop():
            if proc.poll() is None:
                proc.kill()
            proc.communicate(timeout=30)

        self.addCleanup(stop)
        window = self.display.wait_window(pid=proc.pid, name=TITLE)
        return proc, window

    def wait_painted(self, x, y):
        """A screenshot once the middle of the title bar shows grey."""
        deadline = time.monotonic() + 15
        while True:
            shot = self.display.screenshot()
            if shot.pixel(x + 150, y + 15) == GREY or time.monotonic() > deadline:
                return shot
            time.sleep(0.1)

    def test_opens_centred_with_grey_bar_and_frame(self):
        # Without an update request; a message box the program may open over its window is left
        # out of the measurement.
        proc, window = self.start([])
        x, y, w, h = self.display.wait_geometry(window, lambda g: g[2:] == SIZE)
        self.assertEqual((w, h), SIZE)
        self.assertEqual((x, y), centred())

        shot = self.wait_painted(x, y)
        self.display.screenshot(os.path.join(ARTIFACTS, "window.png"))
        # Titles are compared here: xdotool's pattern matching is not reliable beyond ASCII.
        boxes = [self.display.geometry(b) for b in self.display.windows(pid=proc.pid)
                 if self.display.window_name(b) == BOX_TITLE]
        self.assertNotIn((x, y, w, h), boxes)

        self.assertEqual(harness.window_look_faults(shot, (x, y, w, h), boxes), [])
        self.assertIsNone(proc.poll())

    def test_drag_moves_and_x_closes_during_a_download(self):
        # The server never answers, so the update stays at its download and opens no message box.
        with harness.SilentServer() as server:
            folder = os.path.join(self.temp.name, "install")
            proc, window = self.start([server.url("/update.zip"), folder])
            x, y, w, h = self.display.wait_geometry(window, lambda g: g[2:] == SIZE)
            self.assertEqual((x, y), centred())
            self.wait_painted(x, y)

            # Left button on the caption.
            self.display.drag((x + 40, y + 15), (x + 160, y + 95))
            moved = self.display.wait_geometry(window, lambda g: g[:2] != (x, y))
            self.assertEqual(moved, (x + 120, y + 80, w, h))
            x, y = moved[:2]
            self.display.screenshot(os.path.join(ARTIFACTS, "window-moved.png"))

            # Right button on "X" moves the window too, and does not close it.
            self.display.drag((x + 285, y + 15), (x + 185, y + 65), button=3)
            moved = self.display.wait_geometry(window, lambda g: g[:2] != (x, y))
            self.assertEqual(moved, (x - 100, y + 50, w, h))
            x, y = moved[:2]
            self.assertIsNone(proc.poll())

            # Left button on "X" released elsewhere: neither a move nor a close.
            self.display.drag((x + 285, y + 15), (x + 185, y + 65))
            time.sleep(0.5)
            self.assertEqual(self.display.geometry(window), (x, y, w, h))
            self.assertIsNone(proc.poll())

            # A left click on "X" ends the process with exit code 0, download or not.
            self.display.click((x + 285, y + 15))
            try:
                code = proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.fail("the process still runs after a click on X")
            self.assertEqual(code, 0, proc.stderr.read().decode(errors="replace"))
            self.assertFalse(os.path.exists(folder), "nothing is installed")


if __name__ == "__main__":
    unittest.main()
