"""Whole updates by the real Windows executable under Wine, against the project's test server on
127.0.0.1 and a Windows stand-in application with a child: a full update over http and over https
(a private test CA made trusted in the prefix's root store), with the window, its progress, the
application and its child ended, the files installed with their times, the new version started
through the shell and the temporary file kept; failed downloads (status 404, a certificate from an
authority nobody trusts, a certificate for another host) with the error box; an installation folder
that cannot be created, with the system's text in the box; an archive with a failing entry, whose
line reaches the caller's pipe."""
import os
import subprocess
import sys
import time
import unittest

import wine_support as ws
from wine_support import harness

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(ws.HERE)), "support"))
import http_server  # noqa: E402

ENTRIES = [("version.txt", b"2.0\n"), ("lib/data.bin", os.urandom(300_000)), ("docs/说明.txt", "新版本\n".encode())]
ZIP_MTIME = time.mktime(ws.ZIP_TIME + (0, 0, -1))
# Slow enough for the window to be looked at while the archive arrives.
PACED = "?chunk=16384&delay=150"
BAR_LENGTH = 280
WINE_ALREADY_EXISTS = "File already exists."
MODULE = {}


def setUpModule():
    ws.check_programs()
    display = harness.Display(*ws.SCREEN).__enter__()
    MODULE["display"] = display
    wine = MODULE["wine"] = ws.Wine(ws.WORK_DIR, display)
    wine.create()

    files = os.path.join(ws.WORK_DIR, "files")
    os.makedirs(files)
    MODULE["archive"] = ws.make_zip(ENTRIES)
    for name, entries in (("update.zip", ENTRIES), ("bad-entries.zip", [("../escaped.txt", b"out"), *ENTRIES])):
        with open(os.path.join(files, name), "wb") as f:
            f.write(ws.make_zip(entries))

    trusted = http_server.make_certs(os.path.join(ws.WORK_DIR, "trusted-ca"))
    untrusted = http_server.make_certs(os.path.join(ws.WORK_DIR, "untrusted-ca"))
    result = wine.run(ws.HELPER, ["trust-ca", ws.windows_path(os.path.join(trusted, "ca.pem"))])
    if result.returncode != 0:
        raise RuntimeError("the test CA could not be added: " + result.stderr.decode(errors="replace"))
    MODULE["servers"] = {
        "http": http_server.serve(plain=True, root=files),
        "https": http_server.serve(plain=False, root=files, tls=(os.path.join(trusted, "server.pem"),
                                                                 os.path.join(trusted, "server.key"))),
        "untrusted": http_server.serve(plain=False, root=files, tls=(os.path.join(untrusted, "server.pem"),
                                                                     os.path.join(untrusted, "server.key"))),
        "wronghost": http_server.serve(plain=False, root=files, tls=(os.path.join(trusted, "wronghost.pem"),
                                                                     os.path.join(trusted, "wronghost.key"))),
    }


def tearDownModule():
    for server in MODULE.get("servers", {}).values():
        server.close()
    if "wine" in MODULE:
        MODULE["wine"].end()
    if "display" in MODULE:
        MODULE["display"].__exit__(None, None, None)


def url(server, target):
    running = MODULE["servers"][server]
    return running.url(target, tls=server != "http")


class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.display = MODULE["display"]
        self.wine = MODULE["wine"]
        self.cases = 0

    def new_case(self, name):
        """A fresh folder for one case with an installation of the old version in it, whose
        application (and its child) runs."""
        self.cases += 1
        root = os.path.join(ws.WORK_DIR, "cases", f"{self.id().rsplit('.', 1)[1]}-{self.cases}")
        install = os.path.join(root, "install")
        os.makedirs(os.path.join(install, "lib"))
        for entry, data in [("version.txt", b"1.0\n"), ("lib/data.bin", b"old"), ("keep.txt", b"kept")]:
            with open(os.path.join(install, entry), "wb") as f:
                f.write(data)
        app = ws.StandIn(self.wine, install)
        self.addCleanup(app.stop)
        old = app.start()
        self.assertEqual(app.started(), [("app.exe", "1.0"), ("child.exe", "1.0")])
        return root, install, app, old

    def updater(self, archive_url, install, app):
        """The updater with its standard output and error on pipes, as a caller collecting them."""
        process = self.wine.start(ws.UPDATER, [archive_url, ws.windows_path(install), ws.windows_path(app.path)],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def stop():
            if process.poll() is None:
                process.kill()
            process.wait(30)
            process.stdout.close()
            process.stderr.close()
        self.addCleanup(stop)
        return process

    def main_window(self, process):
        window = ws.window_named(self.display, process.pid, ws.TITLE)
        geometry = self.display.wait_geometry(window, lambda g: g[2:] == ws.SIZE, timeout=30)
        self.assertEqual(geometry, ((ws.SCREEN[0] - ws.SIZE[0]) // 2, (ws.SCREEN[1] - ws.SIZE[1]) // 2, *ws.SIZE))
        return window, geometry

    def progress_while_running(self, process, geometry):
        """The progress bar's filled length in screenshots taken until the process ends: the
        pixels along the bar's middle that differ from the idle bar."""
        x, y = geometry[:2]
        left, middle = x + 1 + 10, y + 1 + 30 + 20 + 1
        idle = bar_look = None
        seen = []
        while process.poll() is None:
            try:
                shot = self.display.screenshot()
            except subprocess.CalledProcessError:
                continue  # the screen changed under xwd as the window went away
            if shot.pixel(x + 150, y + 15) != harness.GREY:
                continue  # not painted yet, or already gone
            row = [shot.pixel(left + i, middle) for i in range(BAR_LENGTH)]
            if idle is None:
                idle = row
                bar_look = shot
            seen.append(sum(1 for a, b in zip(row, idle) if a != b))
        return seen, bar_look

    def new_temp_files(self, before):
        return sorted(self.wine.temp_files() - before)

    def assert_installed(self, install):
        for name, data in ENTRIES:
            path = os.path.join(install, name)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, name)
            self.assertEqual(os.stat(path).st_mtime, ZIP_MTIME, name)
        with open(os.path.join(install, "keep.txt"), "rb") as f:
            self.assertEqual(f.read(), b"kept")

    def assert_replaced(self, app, old):
        """The old instance and its child are ended, and the new version runs, started once."""
        ws.wait_for(lambda: not (app.pids() & old), what="the old application and its child to end")
        # Wine gives the Unix parent no trace of the exit code that TerminateProcess set.
        app.process.wait(30)
        ws.wait_for(lambda: len(app.started()) >= 4, what="the new version and its child")
        self.assertEqual(sorted(app.started()[2:]), [("app.exe", "2.0"), ("child.exe", "2.0")])
        self.assertEqual(len(self.wine.running(app.path)), 1)

    def test_full_update(self):
        for scheme in ("http", "https"):
            with self.subTest(scheme):
                root, install, app, old = self.new_case(scheme)
                temps = self.wine.temp_files()
                process = self.updater(url(scheme, "/files/update.zip" + PACED), install, app)
                window, geometry = self.main_window(process)
                seen, shot = self.progress_while_running(process, geometry)
                self.assertIsNotNone(shot, "the window was never seen painted")
                ws.screenshot(self.display, "update-" + scheme)
                output = ws.output_after_exit(process)
                self.assertIn(process.returncode, ws.EXIT_0)
                self.assertEqual(output, b"")

                self.assertEqual(harness.window_look_faults(shot, geometry), [])
                self.assertEqual(seen, sorted(seen), "the bar never goes back")
                self.assertTrue(any(0 < s < BAR_LENGTH for s in seen), f"no progress between empty and full: {seen}")
                self.assert_installed(install)
                self.assert_replaced(app, old)
                temp = self.new_temp_files(temps)
                self.assertEqual(len(temp), 1, temp)
                with open(os.path.join(self.wine.temp_folder, temp[0]), "rb") as f:
                    self.assertEqual(f.read(), MODULE["archive"])

    def test_failed_download_shows_the_error_box(self):
        # (name, server, target, the box's text, how it is closed)
        cases = [
            ("status 404", "http", "/files/missing.zip",
             "Response status code does not indicate success: 404 (Not Found).", "escape"),
            ("authority not trusted", "untrusted", "/files/update.zip",
             "SSL handshake failed: The issuer certificate could not be found", "ok"),
            ("certificate for another host", "wronghost", "/files/update.zip",
             "SSL handshake failed: The host name did not match any of the valid hosts for this certificate", "close"),
        ]
        for name, server, target, text, how in cases:
            with self.subTest(name):
                root, install, app, old = self.new_case(name)
                temps = self.wine.temp_files()
                process = self.updater(url(server, target), install, app)
                window, _ = self.main_window(process)
                box = ws.window_named(self.display, process.pid, ws.BOX_TITLE)
                self.assertEqual(ws.transient_for(self.display, box), window)
                ws.screenshot(self.display, "error-box-" + name.replace(" ", "-"))
                title, shown = ws.box_text(self.wine, self.display, box)
                self.assertEqual((title, shown), (ws.BOX_TITLE, text))
                self.assertIsNone(process.poll())
                ws.close_box(self.display, box, how)
                self.assertEqual(ws.output_after_exit(process), b"")
                self.assertIn(process.returncode, ws.EXIT_0)

                with open(os.path.join(install, "version.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"1.0\n")
                self.assertEqual(app.pids(), old, "the application still runs, not started again")
                self.assertEqual(len(app.started()), 2)
                temp = self.new_temp_files(temps)
                self.assertEqual(len(temp), 1, temp)
                self.assertEqual(os.path.getsize(os.path.join(self.wine.temp_folder, temp[0])), 0)

    def test_folder_that_cannot_be_created_shows_the_systems_text(self):
        # A file stands where a folder above the installation folder should be: the box gives the
        # system's text for the call that failed, then the folder.
        root, install, app, old = self.new_case("folder blocked")
        with open(os.path.join(root, "blocker"), "wb") as f:
            f.write(b"in the way")
        blocked = os.path.join(root, "blocker", "install")
        process = self.updater(url("http", "/files/update.zip"), blocked, app)
        self.main_window(process)
        box = ws.window_named(self.display, process.pid, ws.BOX_TITLE)
        title, shown = ws.box_text(self.wine, self.display, box)
        # ERROR_ALREADY_EXISTS in Wine's words; Windows says "Cannot create a file when that file
        # already exists."
        self.assertEqual((title, shown), (ws.BOX_TITLE, WINE_ALREADY_EXISTS + ": " + ws.windows_path(blocked)))
        ws.close_box(self.display, box, "ok")
        self.assertEqual(ws.output_after_exit(process), b"")
        self.assertIn(process.returncode, ws.EXIT_0)
        self.assertFalse(os.path.isdir(os.path.join(root, "blocker")))

    def test_failing_entry_line_on_the_pipe(self):
        root, install, app, old = self.new_case("bad entries")
        process = self.updater(url("http", "/files/bad-entries.zip"), install, app)
        output = ws.output_after_exit(process)
        self.assertIn(process.returncode, ws.EXIT_0)
        lines = output.split(b"\r\n")
        self.assertEqual(lines[-1], b"", "every line ends in CR LF")
        self.assertEqual(len(lines), 2, output)
        prefix = b"Failed to extract ../escaped.txt: "
        self.assertTrue(lines[0].startswith(prefix) and len(lines[0]) > len(prefix), output)
        self.assertFalse(os.path.exists(os.path.join(root, "escaped.txt")))
        self.assert_installed(install)
        self.assert_replaced(app, old)


if __name__ == "__main__":
    unittest.main()
