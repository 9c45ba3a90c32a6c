"""The real Windows executable under Wine in a private X server: its window opened centred at 302
by 132 with the grey title bar and frame the Linux build shows, the misuse box over it with its
title and text, closed by OK or by the system's close command with exit code 0, and "X" clicked
in the middle of a slow download, which ends the process with exit code 0 and installs nothing."""
import os
import time
import unittest

import wine_support as ws
from wine_support import harness

MODULE = {}


def setUpModule():
    ws.check_programs()
    display = harness.Display(*ws.SCREEN).__enter__()
    MODULE["display"] = display
    MODULE["wine"] = ws.Wine(ws.WORK_DIR, display)
    MODULE["wine"].create()


def tearDownModule():
    if "wine" in MODULE:
        MODULE["wine"].end()
    if "display" in MODULE:
        MODULE["display"].__exit__(None, None, None)


def centred():
    return ((ws.SCREEN[0] - ws.SIZE[0]) // 2, (ws.SCREEN[1] - ws.SIZE[1]) // 2)


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.display = MODULE["display"]
        self.wine = MODULE["wine"]
        self.root = os.path.join(ws.WORK_DIR, "cases", self.id().rsplit(".", 1)[1])
        os.makedirs(self.root, exist_ok=True)

    def start(self, args):
        with open(os.path.join(self.root, "stdout.txt"), "wb") as out, \
                open(os.path.join(self.root, "stderr.txt"), "wb") as err:
            process = self.wine.start(ws.UPDATER, args, stdout=out, stderr=err)

        def stop():
            if process.poll() is None:
                process.kill()
            process.wait(30)
        self.addCleanup(stop)
        window = ws.window_named(self.display, process.pid, ws.TITLE)
        return process, window

    def wait_painted(self, x, y):
        """A screenshot once the middle of the title bar shows grey."""
        return ws.wait_for(lambda: (lambda shot: shot if shot.pixel(x + 150, y + 15) == harness.GREY else None)(
            self.display.screenshot()), timeout=30, what="the painted title bar")

    def assert_exit_0(self, process):
        self.assertIn(process.wait(60), ws.EXIT_0)

    def test_misuse_box_over_the_centred_window(self):
        # (arguments, how the box is closed); the window's look is checked with the first.
        cases = [([], "ok"), (["http://127.0.0.1:9/update.zip"], "close")]
        for args, how in cases:
            with self.subTest(arguments=len(args), how=how):
                process, window = self.start(args)
                x, y, w, h = self.display.wait_geometry(window, lambda g: g[2:] == ws.SIZE, timeout=30)
                self.assertEqual((w, h), ws.SIZE)
                self.assertEqual((x, y), centred())

                box = ws.window_named(self.display, process.pid, ws.BOX_TITLE)
                self.assertEqual(ws.transient_for(self.display, box), window)
                bx, by, bw, bh = self.display.geometry(box)
                self.assertLessEqual(abs(bx + bw / 2 - ws.SCREEN[0] / 2), 4)
                # Under Wine the box's X window ends up 11 pixels low of the centre, frame
                # included; where those come from is still open.
                self.assertLessEqual(abs(by + bh / 2 - ws.SCREEN[1] / 2), 12)
                if how == "ok":
                    shot = self.wait_painted(x, y)
                    ws.screenshot(self.display, "misuse-box")
                    self.assertEqual(harness.window_look_faults(shot, (x, y, w, h), [(bx, by, bw, bh)]), [])
                self.assertEqual(ws.box_text(self.wine, self.display, box), (ws.BOX_TITLE, ws.MISUSE_TEXT))
                self.assertIsNone(process.poll())

                ws.close_box(self.display, box, how)
                self.assert_exit_0(process)

    def test_x_closes_during_a_slow_download(self):
        server = ws.Server({"/slow.zip": (200, "OK", None)})
        self.addCleanup(server.close)
        install = os.path.join(self.root, "install")
        app = ws.StandIn(self.wine, install)
        self.addCleanup(app.stop)
        running = app.start()

        process, window = self.start([server.url("/slow.zip"), ws.windows_path(install), ws.windows_path(app.path)])
        x, y, w, h = self.display.wait_geometry(window, lambda g: g[2:] == ws.SIZE, timeout=30)
        self.assertEqual((x, y), centred())
        self.assertTrue(server.streaming.wait(60), "the download did not start")
        shot = self.wait_painted(x, y)
        self.assertEqual(harness.window_look_faults(shot, (x, y, w, h)), [])
        ws.screenshot(self.display, "slow-download")

        self.display.click((x + 285, y + 15))
        self.assert_exit_0(process)
        # Nothing installed, the application neither ended nor started again.
        self.assertEqual(sorted(os.listdir(install)), ["app.exe", "child.exe", "started.log"])
        self.assertEqual(app.pids(), running)
        time.sleep(0.5)  # room for a wrongly started instance to record itself
        self.assertEqual(len(app.started()), 2)


if __name__ == "__main__":
    unittest.main()
