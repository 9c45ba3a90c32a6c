#!/usr/bin/env python3
"""Whole-update benchmark, run by hand: the real updater, in its window under a private Xvfb,
downloads a realistic archive from a local server and extracts it over an existing installation
(progress, status texts and the 500 ms pause included), side by side in the same run with
`curl -o` followed by `unzip -o`, and by `bsdtar -xf`, on the same server, archive and folder.
Prints each one's wall time and CPU time (user + system) and the ratios ours / peer.

    bench/update/run.py [--build DIR] [--files N] [--megabytes M] [--rounds N]

The archive (default 2,000 files, 300 MB unpacked, half text, half random bytes, deflated) is made
once per run in a temporary folder. The rounds alternate the three contenders; the best time of
each is reported. Goal: ours at most the time of curl + bsdtar.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402
import http_server  # noqa: E402

WORDS = ("update archive folder window progress status install extract download version "
         "application process entry central directory deflate stored header record").split()


def make_archive(path, files, total_bytes):
    """Half the files text (compressible lines), half random bytes, in 40 folders."""
    rng = random.Random(7)
    size = total_bytes // files
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for i in range(files):
            folder = "dir%02d" % (i % 40)
            if i % 2 == 0:
                lines = []
                length = 0
                while length < size:
                    line = " ".join(rng.choice(WORDS) for _ in range(12)) + " %d\n" % rng.randrange(10**6)
                    lines.append(line)
                    length += len(line)
                archive.writestr("%s/file%04d.txt" % (folder, i), "".join(lines)[:size])
            else:
                archive.writestr("%s/file%04d.bin" % (folder, i), rng.randbytes(size))


def measure(command, env=None):
    """Wall seconds and CPU seconds of one child process, which must succeed."""
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("%s failed (%d): %s" % (command[0], code, process.stderr.read().decode(errors="replace")))
    process.stderr.close()
    return seconds, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--megabytes", type=int, default=300)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    updater = os.path.join(args.build, "Tavro.Updater.Desktop", "Tavro.Updater.Desktop")
    for tool in ("curl", "unzip", "bsdtar", "Xvfb"):
        if not shutil.which(tool):
            sys.exit("%s is missing: run scripts/setup" % tool)

    with tempfile.TemporaryDirectory(prefix="tavro-update-bench-") as work:
        payload = os.path.join(work, "payload")
        install = os.path.join(work, "install")
        temp = os.path.join(work, "tmp")
        for folder in (payload, install, temp):
            os.makedirs(folder)
        archive = os.path.join(payload, "update.zip")
        started = time.perf_counter()
        make_archive(archive, args.files, args.megabytes * 1000 * 1000)
        print("archive: %d files, %d MB unpacked, %.1f MB packed (made in %.1f s)" % (
            args.files, args.megabytes, os.path.getsize(archive) / 1e6, time.perf_counter() - started))
        download = os.path.join(work, "download.zip")
        subprocess.run(["unzip", "-o", "-q", archive, "-d", install], check=True)  # the existing installation

        with http_server.serve(root=payload) as server, harness.Display() as display:
            url = server.url("/files/update.zip")
            env = display.env({"TMPDIR": temp})

            def curl_then(extract):
                a = measure(["curl", "-s", "-f", "-o", download, url])
                b = measure(extract)
                os.remove(download)
                return a[0] + b[0], a[1] + b[1]

            def ours():
                result = measure([updater, url, install], env=env)
                for name in os.listdir(temp):
                    path = os.path.join(temp, name)
                    if os.path.isfile(path):
                        os.remove(path)
                return result

            contenders = {
                "curl + unzip -o": lambda: curl_then(["unzip", "-o", "-q", download, "-d", install]),
                "curl + bsdtar -xf": lambda: curl_then(["bsdtar", "-xf", download, "-C", install]),
                "Tavro.Updater": ours,
            }
            best = {}
            for _ in range(args.rounds):
                for name, run in contenders.items():
                    wall, cpu = run()
                    old = best.get(name)
                    best[name] = (min(wall, old[0]), min(cpu, old[1])) if old else (wall, cpu)

        print("%-20s %9s %9s" % ("", "wall s", "CPU s"))
        for name, (wall, cpu) in best.items():
            print("%-20s %9.2f %9.2f" % (name, wall, cpu))
        ours_wall, ours_cpu = best["Tavro.Updater"]
        for peer in ("curl + unzip -o", "curl + bsdtar -xf"):
            wall, cpu = best[peer]
            print("ours / (%s): wall %.2f, CPU %.2f" % (peer, ours_wall / wall, ours_cpu / cpu))
        print("(ours includes starting its window, the progress display and the 500 ms pause; less the"
              " pause, ours / (curl + bsdtar -xf): wall %.2f)" % ((ours_wall - 0.5) / best["curl + bsdtar -xf"][0]))


if __name__ == "__main__":
    main()
