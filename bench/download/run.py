#!/usr/bin/env python3
"""Download benchmark, run by hand: times download_bench (DownloadZipFile with progress on real
controls, offscreen) against `curl -o` fetching the same body from the same local server, and
prints each one's wall time, CPU time (user + system, steadier than wall time on a busy machine)
and peak resident memory, with the ratios ours / curl.

    bench/download/run.py [--build DIR] [--sizes MIB,...] [--rounds N] [--tls]

Sizes default to 64 and 1024 MiB, so that the memory columns show whether the peak grows with the
body. Each round runs curl and download_bench alternately; the best times of each are reported.
The files go to a temporary folder on the same file system for both and are deleted after each run.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import http_server  # noqa: E402


def measure(command):
    """Wall seconds, CPU seconds and peak RSS (KiB) of one child process, and its output."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    stdout, stderr = process.stdout.read(), process.stderr.read()
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError("%s failed: %s" % (command[0], stderr.decode(errors="replace")))
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, stdout.decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--sizes", default="64,1024")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--tls", action="store_true", help="fetch over https with a private test CA")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "download", "download_bench")

    with tempfile.TemporaryDirectory(prefix="tavro-download-bench-") as work:
        tls = None
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        curl_extra = []
        ours_extra = []
        if args.tls:
            certs = http_server.make_certs(os.path.join(work, "certs"))
            tls = (os.path.join(certs, "server.pem"), os.path.join(certs, "server.key"))
            curl_extra = ["--cacert", os.path.join(certs, "ca.pem")]
            ours_extra = [os.path.join(certs, "ca.pem")]
        os.environ.update(env)
        with http_server.serve(plain=not args.tls, tls=tls) as server:
            print("%8s  %8s %8s %6s  %8s %8s %6s  %10s %10s" % (
                "MiB", "curl s", "ours s", "ratio", "curl cpu", "ours cpu", "ratio", "curl KiB", "ours KiB"))
            for mib in (int(s) for s in args.sizes.split(",")):
                size = mib << 20
                address = server.url("/bytes?size=%d" % size, tls=args.tls)
                best = {"curl": None, "ours": None}
                best_cpu = {}
                rss = {"curl": 0, "ours": 0}
                detail = None
                for _ in range(args.rounds):
                    for name in ("curl", "ours"):
                        path = os.path.join(work, name + ".bin")
                        if name == "curl":
                            command = ["curl", "-sS", "--fail", *curl_extra, "-o", path, address]
                        else:
                            command = [bench, address, path, *ours_extra]
                        seconds, cpu, maxrss, out = measure(command)
                        if os.path.getsize(path) != size:
                            raise RuntimeError("%s wrote %d bytes, not %d" % (name, os.path.getsize(path), size))
                        os.remove(path)
                        if best[name] is None or seconds < best[name]:
                            best[name] = seconds
                        if name not in best_cpu or cpu < best_cpu[name]:
                            best_cpu[name] = cpu
                        rss[name] = max(rss[name], maxrss)
                        if name == "ours":
                            detail = json.loads(out)
                print("%8d  %8.3f %8.3f %6.2f  %8.3f %8.3f %6.2f  %10d %10d" % (
                    mib, best["curl"], best["ours"], best["ours"] / best["curl"],
                    best_cpu["curl"], best_cpu["ours"], best_cpu["ours"] / best_cpu["curl"], rss["curl"], rss["ours"]))
                print("          progress: %d bar changes, final text %s, bar %d" % (
                    detail["bar_changes"], detail["text"], detail["value"]))


if __name__ == "__main__":
    main()
