#!/usr/bin/env python3
"""Download benchmark, run by hand: times download_bench (DownloadZipFile with progress on real
controls, offscreen) against `curl -o` fetching the same body from the same local server, and
prints each one's wall time, CPU time (user + system, steadier than wall time on a busy machine)
and peak resident memory, with the ratios ours / curl.

    bench/download/run.py [--build DIR] [--sizes MIB,...] [--rounds N] [--tls]
    bench/download/run.py --nginx [--protocols http,h1,h2] [...]

Sizes default to 64 and 1024 MiB, so that the memory columns show whether the peak grows with the
body. Each round runs curl and download_bench alternately; the best times of each are reported.
The files go to a temporary folder on the same file system for both and are deleted after each run.

Without --nginx the body comes from the test server (tests/support/http_server.py), in this
process, plainly or with --tls over TLS. With --nginx it comes from a private nginx started for
the run (its own configuration, prefix and certificates in the temporary folder, on 127.0.0.1,
stopped at the end), which serves files of the sizes asked for: `http` plain, `h1` TLS with
HTTP/1.1 only, `h2` TLS offering HTTP/2 and HTTP/1.1 (curl takes HTTP/2 there; ours takes what
DownloadZipFile asks for).
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import contextlib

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


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@contextlib.contextmanager
def nginx(work, certs, sizes):
    """A private nginx on 127.0.0.1 serving /<MiB>.bin for each size; yields {protocol: base URL}."""
    prefix = os.path.join(work, "nginx")
    root = os.path.join(prefix, "root")
    os.makedirs(os.path.join(prefix, "logs"))
    os.makedirs(root)
    for mib in sizes:
        # Sparse: both clients get the same bytes, and the run needs no gigabyte of disk for them.
        with open(os.path.join(root, "%d.bin" % mib), "wb") as body:
            body.truncate(mib << 20)
    ports = {"http": free_port(), "h1": free_port(), "h2": free_port()}
    temp = lambda name: os.path.join(prefix, name)
    config = os.path.join(prefix, "nginx.conf")
    with open(config, "w") as out:
        out.write("""daemon off;
master_process off;
worker_processes 1;
pid %(pid)s;
error_log %(log)s warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path %(t1)s; proxy_temp_path %(t2)s; fastcgi_temp_path %(t3)s;
  uwsgi_temp_path %(t4)s; scgi_temp_path %(t5)s;
  default_type application/octet-stream;
  sendfile on;
  ssl_certificate %(cert)s;
  ssl_certificate_key %(key)s;
  server { listen 127.0.0.1:%(http)d; root %(root)s; }
  server { listen 127.0.0.1:%(h1)d ssl; root %(root)s; }
  server { listen 127.0.0.1:%(h2)d ssl http2; root %(root)s; }
}
""" % dict(pid=temp("nginx.pid"), log=temp("logs/error.log"), t1=temp("body"), t2=temp("proxy"),
           t3=temp("fastcgi"), t4=temp("uwsgi"), t5=temp("scgi"), root=root,
           cert=os.path.join(certs, "server.pem"), key=os.path.join(certs, "server.key"), **ports))
    binary = shutil.which("nginx") or "/usr/sbin/nginx"
    process = subprocess.Popen([binary, "-p", prefix, "-c", config, "-e", temp("logs/error.log")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", ports["h2"]), timeout=1).close()
                break
            except OSError:
                if process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("nginx did not start: %s" % process.stderr.read().decode(errors="replace"))
                time.sleep(0.05)
        yield {"http": "http://127.0.0.1:%d" % ports["http"], "h1": "https://127.0.0.1:%d" % ports["h1"],
               "h2": "https://127.0.0.1:%d" % ports["h2"]}
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def run_pair(commands, rounds, size, work):
    """Best wall and CPU and the peak RSS of each command, alternated round by round."""
    best, best_cpu, rss, detail = {}, {}, {}, None
    for _ in range(rounds):
        for name, make_command in commands:
            path = os.path.join(work, name + ".bin")
            seconds, cpu, maxrss, out = measure(make_command(path))
            written = os.path.getsize(path)
            os.remove(path)
            if written != size:
                raise RuntimeError("%s wrote %d bytes, not %d" % (name, written, size))
            best[name] = min(best.get(name, seconds), seconds)
            best_cpu[name] = min(best_cpu.get(name, cpu), cpu)
            rss[name] = max(rss.get(name, 0), maxrss)
            if name == "ours":
                detail = json.loads(out)
    return best, best_cpu, rss, detail


HEADER = "%-6s %6s  %8s %8s %6s  %8s %8s %6s  %10s %10s" % (
    "", "MiB", "curl s", "ours s", "ratio", "curl cpu", "ours cpu", "ratio", "curl KiB", "ours KiB")


def print_row(label, mib, best, best_cpu, rss, detail):
    print("%-6s %6d  %8.3f %8.3f %6.2f  %8.3f %8.3f %6.2f  %10d %10d" % (
        label, mib, best["curl"], best["ours"], best["ours"] / best["curl"],
        best_cpu["curl"], best_cpu["ours"], best_cpu["ours"] / best_cpu["curl"], rss["curl"], rss["ours"]))
    print("%-6s        progress: %d bar changes, final text %s, bar %d" % (
        "", detail["bar_changes"], detail["text"], detail["value"]))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--sizes", default="64,1024")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--tls", action="store_true", help="test server only: fetch over https")
    parser.add_argument("--nginx", action="store_true", help="fetch from a private nginx")
    parser.add_argument("--protocols", default="http,h1,h2", help="with --nginx: any of http, h1, h2")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "download", "download_bench")
    sizes = [int(s) for s in args.sizes.split(",")]
    os.environ["QT_QPA_PLATFORM"] = "offscreen"

    with tempfile.TemporaryDirectory(prefix="tavro-download-bench-") as work:
        certs = http_server.make_certs(os.path.join(work, "certs"))
        ca = os.path.join(certs, "ca.pem")

        def pair(address, tls, curl_protocol):
            curl_tls = ["--cacert", ca] if tls else []
            return [("curl", lambda path: ["curl", "-sS", "--fail", *curl_protocol, *curl_tls, "-o", path, address]),
                    ("ours", lambda path: [bench, address, path, *([ca] if tls else [])])]

        print(HEADER)
        if args.nginx:
            protocols = args.protocols.split(",")
            curl_protocol = {"http": [], "h1": ["--http1.1"], "h2": ["--http2"]}
            with nginx(work, certs, sizes) as bases:
                for mib in sizes:
                    for protocol in protocols:
                        address = "%s/%d.bin" % (bases[protocol], mib)
                        results = run_pair(pair(address, protocol != "http", curl_protocol[protocol]),
                                           args.rounds, mib << 20, work)
                        print_row(protocol, mib, *results)
            return
        tls = (os.path.join(certs, "server.pem"), os.path.join(certs, "server.key")) if args.tls else None
        with http_server.serve(plain=not args.tls, tls=tls) as server:
            for mib in sizes:
                address = server.url("/bytes?size=%d" % (mib << 20), tls=args.tls)
                results = run_pair(pair(address, args.tls, []), args.rounds, mib << 20, work)
                print_row("https" if args.tls else "http", mib, *results)


if __name__ == "__main__":
    main()
