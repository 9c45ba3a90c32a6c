#!/usr/bin/env python3
"""Scriptable HTTP and HTTPS test server on 127.0.0.1, for the download's tests, the end-to-end
tests and the benchmarks. Every reply is chosen by the request's path and query, so a test needs
no configuration beyond the address it asks for.

Command line:
    http_server.py [--http] [--https CERT KEY] [--root DIR] [--log] [--until-eof]
        Listens on 127.0.0.1 on ports the system picks: plain HTTP with --http (the default when
        --https is not given), TLS with --https (PEM certificate chain and key). Once listening it
        prints one JSON line on standard output, {"http": PORT, "https": PORT} (null for a
        listener not asked for), and serves until it is killed or, with --until-eof, until its
        standard input closes (so it ends with the test that started it, however that ends).
        --root DIR serves the files under DIR at /files/<relative path>.
        --log prints one JSON line per event on standard output: {"event": "request", "id": N,
        "target": "/path?query", "headers": [[name, value], ...]} when a request has been read and
        {"event": "closed", "id": N} when the client has closed or dropped that connection.
    http_server.py make-certs DIR
        Writes a private test CA and certificates signed by it with openssl: ca.pem, ca.key;
        server.pem, server.key (for 127.0.0.1 and localhost); wronghost.pem, wronghost.key (for
        wrong.invalid only). Prints DIR.

Paths:
    /bytes?size=N       N bytes of the pattern byte[i] = i % 251 (see pattern()).
    /files/REL          the file REL under --root (404 when missing or outside it).
    /echo               the request line and headers exactly as received, as the body.
    /chain?n=N&final=U  a redirect chain: N redirects, each with a relative Location
                        ("chain?n=N-1&..."), the last to U (default /bytes?size=0); code=C picks
                        the redirect status (default 302).
    anything else       404 Not Found.

Options, for every path (repeatable ones marked *):
    status=CODE         the status code (default 200, or the path's own)
    reason=TEXT         the reason phrase, which may be empty (default the standard phrase)
    location=URL        a Location header
    setcookie=N=V *     a Set-Cookie header "N=V; Path=/"
    cookie=N=V *        required cookie: without it the reply is 403 "Missing Cookie"
    header=NAME:VALUE * an extra header
    gzip=1              the body gzip-compressed (mtime 0), with Content-Encoding: gzip
    chunked=1           chunked transfer coding; no Content-Length unless length= is given too
    length=M|none       announce Content-Length M whatever the body is; none: no Content-Length
                        and the end of the body is the close of the connection
    cut=K               send only the first K body bytes, then close the connection
    hold=K              send only the first K body bytes, then keep the connection open without
                        sending until the client closes it (at most 10 minutes)
    stall=1             read the request and never answer (until the client closes, at most 10
                        minutes)
    chunk=B, delay=MS   send the body in pieces of B bytes (default 1 MiB) with MS ms between them

Use as a module: `with serve(root=..., tls=(cert, key)) as server: server.url("/bytes?size=9")`
runs the same server in threads of the calling process.
"""
import argparse
import gzip
import http.server
import json
import os
import select
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

PATTERN_PERIOD = 251
_BLOCK = bytes(i % PATTERN_PERIOD for i in range(PATTERN_PERIOD * 4177))  # about 1 MiB
HOLD_LIMIT_SECONDS = 600
_print_lock = threading.Lock()


def pattern(size, offset=0):
    """The pattern body's bytes [offset, offset + size)."""
    out = bytearray()
    while len(out) < size:
        start = (offset + len(out)) % PATTERN_PERIOD
        out += _BLOCK[start:start + min(size - len(out), len(_BLOCK) - start)]
    return bytes(out)


def _pattern_pieces(size, piece):
    """The pattern body as memoryviews of at most `piece` bytes, without copying the block."""
    view = memoryview(_BLOCK)
    sent = 0
    while sent < size:
        start = sent % PATTERN_PERIOD
        n = min(piece, size - sent, len(_BLOCK) - start)
        yield view[start:start + n]
        sent += n


def _file_pieces(path, piece):
    with open(path, "rb") as f:
        while True:
            data = f.read(piece)
            if not data:
                return
            yield data


def emit(event):
    with _print_lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TavroTestServer"

    def log_message(self, *args):
        pass

    def setup(self):
        self.connection_id = self.server.next_id()
        if self.server.tls_context is not None:
            self.request.settimeout(30)
            try:
                self.request = self.server.tls_context.wrap_socket(self.request, server_side=True)
                self.request.settimeout(None)
            except (ssl.SSLError, OSError):
                self.tls_failed = True
        super().setup()

    def handle(self):
        if getattr(self, "tls_failed", False):
            return
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError, OSError):
            pass

    def finish(self):
        try:
            super().finish()
        except (ConnectionError, ssl.SSLError, OSError):
            pass
        if self.server.log:
            emit({"event": "closed", "id": self.connection_id})

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(target.query, keep_blank_values=True)
        if self.server.log:
            emit({"event": "request", "id": self.connection_id, "target": self.path,
                  "headers": [[k, v] for k, v in self.headers.items()]})
        one = lambda name, default=None: query[name][-1] if name in query else default
        many = lambda name: query.get(name, [])

        if one("stall") == "1":
            self._wait_for_client_close()
            self.close_connection = True
            return

        status, body, size, pieces = 200, None, 0, None
        headers = []
        path = target.path
        if path == "/bytes":
            size = int(one("size", "0"))
            body = None
        elif path == "/echo":
            body = (self.requestline + "\r\n" + str(self.headers)).encode("latin-1")
        elif path.startswith("/files/") and self.server.root:
            root = os.path.realpath(self.server.root)
            file = os.path.realpath(os.path.join(root, urllib.parse.unquote(path[len("/files/"):])))
            if file.startswith(root + os.sep) and os.path.isfile(file):
                size = os.path.getsize(file)
                pieces = lambda piece: _file_pieces(file, piece)
            else:
                status, body = 404, b"no such file"
        elif path == "/chain":
            n = int(one("n", "1"))
            status = int(one("code", "302"))
            final = one("final", "/bytes?size=0")
            if n > 1:
                rest = dict(query)
                rest["n"] = [str(n - 1)]
                headers.append(("Location", "chain?" + urllib.parse.urlencode(rest, doseq=True)))
            else:
                headers.append(("Location", final))
            body = b""
        else:
            status, body = 404, b"not found"

        missing = [c for c in many("cookie") if c not in self._cookies()]
        if missing:
            status, body, headers = 403, ("missing cookie " + ", ".join(missing)).encode(), []
            reason = "Missing Cookie"
        else:
            status = int(one("status", status))
            reason = one("reason", http.HTTPStatus(status).phrase if status in http.HTTPStatus._value2member_map_ else "")
        if one("location") is not None:
            headers.append(("Location", one("location")))
        for cookie in many("setcookie"):
            headers.append(("Set-Cookie", cookie + "; Path=/"))
        for header in many("header"):
            name, _, value = header.partition(":")
            headers.append((name, value.strip()))

        piece = int(one("chunk", str(1 << 20)))
        if body is None and pieces is None:
            pieces = lambda p: _pattern_pieces(size, p)
        if one("gzip") == "1":
            raw = body if body is not None else b"".join(bytes(x) for x in pieces(1 << 20))
            body = gzip.compress(raw, mtime=0)
            headers.append(("Content-Encoding", "gzip"))
        if body is not None:
            size = len(body)
            pieces = lambda p: (memoryview(body)[i:i + p] for i in range(0, len(body), p))

        chunked = one("chunked") == "1"
        length = one("length")
        if length is None and not chunked and status not in (204, 304) and status >= 200:
            length = str(size)
        if length is not None and length != "none":
            headers.append(("Content-Length", length))
        if chunked:
            headers.append(("Transfer-Encoding", "chunked"))
        cut, hold = one("cut"), one("hold")
        limit = int(cut if cut is not None else hold if hold is not None else size)
        close = cut is not None or hold is not None or (length == "none" and not chunked)
        if close:
            headers.append(("Connection", "close"))

        head = "HTTP/1.1 %d %s\r\n" % (status, reason)
        head += "".join("%s: %s\r\n" % h for h in headers) + "\r\n"
        self.wfile.write(head.encode("latin-1"))
        delay = int(one("delay", "0")) / 1000.0
        sent = 0
        for data in pieces(piece):
            if sent >= limit:
                break
            data = data[:limit - sent]
            if chunked:
                self.wfile.write(b"%x\r\n" % len(data))
                self.wfile.write(data)
                self.wfile.write(b"\r\n")
            else:
                self.wfile.write(data)
            sent += len(data)
            if delay and sent < limit:
                time.sleep(delay)
        if hold is not None:
            self._wait_for_client_close()
        elif chunked and not close:
            self.wfile.write(b"0\r\n\r\n")
        if close:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _cookies(self):
        found = []
        for line in self.headers.get_all("Cookie", []):
            found += [c.strip() for c in line.split(";") if c.strip()]
        return found

    def _wait_for_client_close(self):
        deadline = time.monotonic() + HOLD_LIMIT_SECONDS
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 1.0)
            if readable:
                try:
                    if not self.connection.recv(65536):
                        return
                except (OSError, ssl.SSLError):
                    return


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, tls_context=None, root=None, log=False):
        super().__init__(("127.0.0.1", 0), Handler)
        self.tls_context, self.root, self.log = tls_context, root, log
        self._ids = 0
        self._ids_lock = threading.Lock()

    def next_id(self):
        with self._ids_lock:
            self._ids += 1
            return self._ids


class Running:
    """Listeners started by serve(); url() builds an address on one of them."""

    def __init__(self, servers):
        self.servers = servers
        self.http = servers["http"].server_address[1] if "http" in servers else None
        self.https = servers["https"].server_address[1] if "https" in servers else None

    def url(self, target, tls=False):
        return "%s://127.0.0.1:%d%s" % ("https" if tls else "http", self.https if tls else self.http, target)

    def close(self):
        for server in self.servers.values():
            server.shutdown()
            server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def serve(plain=True, tls=None, root=None, log=False):
    servers = {}
    if plain:
        servers["http"] = Server(root=root, log=log)
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls[0], tls[1])
        servers["https"] = Server(tls_context=context, root=root, log=log)
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()
    return Running(servers)


def make_certs(folder):
    os.makedirs(folder, exist_ok=True)
    run = lambda *args: subprocess.run(["openssl", *args], cwd=folder, check=True,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "3650", "-subj", "/CN=Tavro Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for name, alt in (("server", "IP:127.0.0.1,DNS:localhost"), ("wronghost", "DNS:wrong.invalid")):
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=" + alt.split(",")[0].split(":")[1])
        with open(os.path.join(folder, name + ".ext"), "w") as ext:
            ext.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % alt)
        run("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", name + ".pem", "-days", "3650", "-extfile", name + ".ext")
    return folder


def main(argv):
    if argv[:1] == ["make-certs"]:
        print(make_certs(argv[1]))
        return 0
    parser = argparse.ArgumentParser(description="Scriptable HTTP(S) test server on 127.0.0.1.")
    parser.add_argument("--http", action="store_true")
    parser.add_argument("--https", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--root")
    parser.add_argument("--log", action="store_true")
    parser.add_argument("--until-eof", action="store_true")
    args = parser.parse_args(argv)
    running = serve(plain=args.http or not args.https, tls=args.https, root=args.root, log=args.log)
    emit({"http": running.http, "https": running.https})
    try:
        if args.until_eof:
            sys.stdin.read()
        else:
            threading.Event().wait()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
