"""The real updater under its own Xvfb: whole updates against a local server and a real
application process, the error and misuse boxes closed the ways a user closes them, a window
closed in the middle of a download or of an extraction that cannot finish, closed standard
streams, permissions from a Unix archive, and a temporary folder that takes no file."""
import os
import shutil
import tempfile
import time
import unittest

from update_support import (FAKE_APP, EXE, ZIP_TIME, FakeApp, Server, close_box, executable_of,
                            harness, main_window, make_zip, run_updater, screenshot, send_close,
                            transient_for, wait_for)

ENTRIES = [("version.txt", b"2.0\n"), ("lib/data.bin", os.urandom(200_000)), ("docs/说明.txt", "新版本\n".encode())]
ZIP_MTIME = time.mktime(ZIP_TIME + (0, 0, -1))


@unittest.skipUnless(EXE and FAKE_APP, "TAVRO_UPDATER_EXE and TAVRO_FAKE_APP name the programs under test")
class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tavro-e2e-update-")
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)
        self.archive = make_zip(ENTRIES)
        self.server = Server({
            "/update.zip": (200, "OK", self.archive),
            "/bad-entries.zip": (200, "OK", make_zip([("../escaped.txt", b"out"), *ENTRIES])),
            "/slow.zip": (200, "OK", None),
        })
        self.addCleanup(self.server.close)
        self.display = harness.Display().__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.apps = []
        self.updaters = []
        self.addCleanup(self.stop_everything)
        self.cases = 0

    def stop_everything(self):
        for process in self.updaters:
            if process.poll() is None:
                process.kill()
                process.wait()
        for app in self.apps:
            app.kill_all()

    def new_root(self):
        """A fresh folder for one case, with the updater's working folder and TMPDIR in it."""
        self.cases += 1
        root = os.path.join(self.base, str(self.cases))
        os.makedirs(os.path.join(root, "cwd"))
        os.makedirs(os.path.join(root, "tmp"))
        return root

    def fake_app(self, path, start=True, installed=True):
        app = FakeApp(path, installed)
        self.apps.append(app)
        if start:
            app.start()
        return app

    def updater(self, args, root, temp_folder=None, pipes=False, closed=()):
        process = run_updater(self.display, args, root, temp_folder, pipes, closed)
        self.updaters.append(process)
        return process

    def output(self, root):
        with open(os.path.join(root, "stdout.txt"), "rb") as f:
            return f.read().decode()

    def temp_files(self, root):
        folder = os.path.join(root, "tmp")
        return [path for path in (os.path.join(folder, name) for name in os.listdir(folder)) if os.path.isfile(path)]

    def version_files(self, root):
        return sorted(os.path.join(folder, "version.txt") for folder, _, files in os.walk(root)
                      if "version.txt" in files)

    def assert_installed(self, folder):
        for name, data in ENTRIES:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, name)
            self.assertEqual(os.stat(path).st_mtime, ZIP_MTIME, name)

    def assert_new_instance(self, app, instances_before, version):
        """A new instance of the application started (version is what it read), or none when None."""
        if version is None:
            time.sleep(0.3)  # room for a wrongly started instance to record itself
            self.assertEqual(len(app.started()), instances_before)
            return
        wait_for(lambda: len(app.started()) > instances_before, what="the new instance")
        pid, read = app.started()[-1]
        self.assertEqual(read, version)
        self.assertEqual(executable_of(pid), app.path)

    def wait_box(self, process):
        box = self.display.wait_window(name="^提示$", timeout=60)
        main = main_window(self.display, process.pid)
        self.assertEqual(transient_for(self.display, box), main)
        x, y, width, height = self.display.geometry(box)
        self.assertLessEqual(abs(x + width / 2 - self.display.width / 2), 4)
        self.assertLessEqual(abs(y + height / 2 - self.display.height / 2), 4)
        self.assertIsNone(process.poll())
        return box

    def test_full_update(self):
        root = self.new_root()
        install = os.path.join(root, "install")
        os.makedirs(os.path.join(install, "lib"))
        for name, data in [("version.txt", b"1.0\n"), ("lib/data.bin", b"old"), ("keep.txt", b"kept")]:
            with open(os.path.join(install, name), "wb") as f:
                f.write(data)
        app = self.fake_app(os.path.join(install, "app"))
        self.assertEqual(app.started()[0][1], "1.0")

        # Read through pipes to their end, as a caller collecting the output would: the restarted
        # application, still running, holds none of them open.
        process = self.updater([self.server.url("/update.zip"), install, app.path], root, pipes=True)
        output, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(output, b"")

        self.assert_installed(install)
        with open(os.path.join(install, "keep.txt"), "rb") as f:
            self.assertEqual(f.read(), b"kept")
        self.assertEqual(app.process.wait(10), -9)  # ended by the updater
        self.assert_new_instance(app, 1, "2.0")
        temps = self.temp_files(root)
        self.assertEqual(len(temps), 1)
        with open(temps[0], "rb") as f:
            self.assertEqual(f.read(), self.archive)
        self.assertEqual(os.stat(temps[0]).st_mode & 0o777, 0o600)

    def test_update_variants(self):
        # (name, arguments, where the running application is, where the archive lands,
        #  whether the running instance is ended, what a new instance reads or None, output lines)
        cases = [
            ("installation folder missing", ["{url}/update.zip", "{root}/new/a/b", "{app}"], "bin",
             "{root}/new/a/b", True, "-", []),
            ("installation folder blank", ["{url}/update.zip", " \t", "{app}"], "install", None, False, "-", []),
            ("installation folder empty", ["{url}/update.zip", "", "{app}"], "install", None, False, "-", []),
            ("application path absent", ["{url}/update.zip", "{root}/install"], "install", "{root}/install",
             False, None, []),
            ("application path white space", ["{url}/update.zip", "{root}/install", "  "], "install",
             "{root}/install", False, None, []),
            ("four or more arguments", ["{url}/update.zip", "{root}/install", "{app}", "extra", ""], "install",
             "{root}/install", True, "2.0", []),
            ("archive with failing entries", ["{url}/bad-entries.zip", "{root}/install", "{app}"], "install",
             "{root}/install", True, "2.0", ["Failed to extract ../escaped.txt: "]),
            # The bytes of Latin-1 "café", not valid UTF-8: the paths are used as given, byte for byte.
            ("folder name not UTF-8", ["{url}/update.zip", "{root}/caf\udce9", "{app}"], "caf\udce9",
             "{root}/caf\udce9", True, "2.0", []),
        ]
        for name, args, app_folder, installed_in, ended, started, lines in cases:
            with self.subTest(name):
                root = self.new_root()
                app = self.fake_app(os.path.join(root, app_folder, "app"))

                def expand(text):
                    return text.replace("{url}", self.server.url("")).replace("{root}", root).replace("{app}", app.path)

                process = self.updater([expand(a) for a in args], root)
                self.assertEqual(process.wait(60), 0)

                expected = []
                if installed_in:
                    self.assert_installed(expand(installed_in))
                    expected = [os.path.join(expand(installed_in), "version.txt")]
                self.assertEqual(self.version_files(root), expected)
                self.assertEqual(os.listdir(os.path.join(root, "cwd")), [])
                self.assertFalse(os.path.exists(os.path.join(root, "escaped.txt")))
                if ended:
                    self.assertEqual(app.process.wait(10), -9)
                else:
                    self.assertIsNone(app.process.poll())
                self.assert_new_instance(app, 1, started)
                output = self.output(root)
                self.assertEqual([line.split(": ")[0] + ": " for line in output.split("\r\n") if line],
                                 lines)
                self.assertTrue(output == "" or output.endswith("\r\n"))
                self.assertEqual(len(self.temp_files(root)), 1)

    def test_failure_shows_the_error_box(self):
        # (name, arguments, whether the application runs beforehand, how the box is closed,
        #  where the archive lands, whether the temporary file holds the archive)
        cases = [
            ("application file missing", ["{url}/update.zip", "{root}/install", "{root}/install/missing"], False,
             "ok", "{root}/install", True),
            ("status 404", ["{url}/missing.zip", "{root}/install", "{root}/install/app"], True, "escape",
             None, False),
            ("two empty arguments", ["", ""], False, "close", None, False),
        ]
        for name, args, running, how, installed_in, downloaded in cases:
            with self.subTest(name):
                root = self.new_root()
                app = self.fake_app(os.path.join(root, "install", "app")) if running else None

                def expand(text):
                    return text.replace("{url}", self.server.url("")).replace("{root}", root)

                process = self.updater([expand(a) for a in args], root)
                box = self.wait_box(process)
                screenshot(self.display, "error-box-" + name.replace(" ", "-"))
                close_box(self.display, box, how)
                self.assertEqual(process.wait(30), 0)

                if installed_in:
                    self.assert_installed(expand(installed_in))
                else:
                    self.assertEqual(self.version_files(root), [])
                if app:
                    self.assertIsNone(app.process.poll())
                    self.assert_new_instance(app, 1, None)
                temps = self.temp_files(root)
                self.assertEqual(len(temps), 1)
                with open(temps[0], "rb") as f:
                    self.assertEqual(f.read(), self.archive if downloaded else b"")

    def test_misuse_box(self):
        cases = [([], "ok"), ([], "escape"), (["{url}/update.zip"], "close"), (["{url}/update.zip"], "ok")]
        for args, how in cases:
            with self.subTest(arguments=len(args), how=how):
                root = self.new_root()
                process = self.updater([a.replace("{url}", self.server.url("")) for a in args], root)
                box = self.wait_box(process)
                screenshot(self.display, f"misuse-box-{len(args)}-{how}")
                close_box(self.display, box, how)
                self.assertEqual(process.wait(30), 0)
                self.assertEqual(self.server.requests, [])
                self.assertEqual(self.temp_files(root), [])

    def test_closing_the_window_during_a_slow_download(self):
        root = self.new_root()
        install = os.path.join(root, "install")
        app = self.fake_app(os.path.join(install, "app"))
        process = self.updater([self.server.url("/slow.zip"), install, app.path], root)
        self.assertTrue(self.server.streaming.wait(60))
        send_close(self.display, main_window(self.display, process.pid))
        self.assertEqual(process.wait(30), 0)

        self.assertEqual(sorted(os.listdir(install)), ["app", "started.log"])
        self.assertIsNone(app.process.poll())
        self.assert_new_instance(app, 1, None)
        self.assertEqual(len(self.temp_files(root)), 1)

    def test_closed_standard_streams(self):
        # A process started with a standard stream closed hands that number to the next file or
        # socket it opens (the display connection among them): output lines must not land there.
        for closed in [(0,), (1,), (2,), (0, 1, 2)]:
            with self.subTest(closed=closed):
                root = self.new_root()
                install = os.path.join(root, "install")
                app = self.fake_app(os.path.join(install, "app"))
                process = self.updater([self.server.url("/bad-entries.zip"), install, app.path], root, closed=closed)
                self.assertEqual(process.wait(60), 0)

                self.assert_installed(install)
                self.assertEqual(app.process.wait(10), -9)
                self.assert_new_instance(app, 1, "2.0")
                self.assertEqual(self.output(root).startswith("Failed to extract ../escaped.txt: "), 1 not in closed)

    def test_closing_the_window_during_a_stuck_extraction(self):
        root = self.new_root()
        install = os.path.join(root, "install")
        os.makedirs(install)
        fifo = os.path.join(install, "stuck")
        os.mkfifo(fifo)  # nobody reads it: opening it for writing waits for ever
        self.server.routes["/stuck.zip"] = (200, "OK", make_zip([("first.txt", b"first"), ("stuck", b"data")]))
        process = self.updater([self.server.url("/stuck.zip"), install], root)
        first = os.path.join(install, "first.txt")
        wait_for(lambda: os.path.exists(first) and os.stat(first).st_mtime == ZIP_MTIME, what="the first entry")
        time.sleep(0.5)  # room for the extraction to reach the FIFO
        self.assertIsNone(process.poll())
        try:
            send_close(self.display, main_window(self.display, process.pid))
            self.assertEqual(process.wait(5), 0)
        finally:
            os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))  # lets a stuck extraction go on

    def test_permissions_from_a_unix_archive(self):
        root = self.new_root()
        with open(FAKE_APP, "rb") as f:
            program = f.read()
        self.server.routes["/unix.zip"] = (200, "OK", make_zip([
            ("app", program, 0o100755), ("version.txt", b"2.0\n", 0o100644), ("tool", b"#!/bin/sh\n", 0o106775)]))
        install = os.path.join(root, "new", "install")
        app = self.fake_app(os.path.join(install, "app"), start=False, installed=False)
        process = self.updater([self.server.url("/unix.zip"), install, app.path], root)
        self.assertEqual(process.wait(60), 0)

        umask = os.umask(0)
        os.umask(umask)
        for name, mode in [("app", 0o755), ("version.txt", 0o644), ("tool", 0o775)]:
            self.assertEqual(os.stat(os.path.join(install, name)).st_mode & 0o7777, mode & ~umask, name)
        self.assertEqual(self.output(root), "")
        self.assert_new_instance(app, 0, "2.0")

    def test_temporary_folder_that_takes_no_file(self):
        root = self.new_root()
        not_a_folder = os.path.join(root, "not-a-folder")
        with open(not_a_folder, "wb") as f:
            f.write(b"a file")
        install = os.path.join(root, "install")
        process = self.updater([self.server.url("/update.zip"), install], root, temp_folder=not_a_folder)
        main = main_window(self.display, process.pid)
        time.sleep(1)  # room for a wrongly started download or box
        screenshot(self.display, "no-temporary-file")
        self.assertIsNone(process.poll())
        self.assertEqual(self.display.windows(name="^提示$"), [])
        self.assertEqual(self.server.requests, [])
        self.assertFalse(os.path.exists(install))
        send_close(self.display, main)
        self.assertEqual(process.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
