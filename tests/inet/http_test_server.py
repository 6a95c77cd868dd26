#!/usr/bin/env python3
"""Loopback HTTP(S) server for the transfer tests: answers that a real service gives only by accident
(an error page with a body, a reset connection, a body shorter than announced, no length, a slow
body), plus an echo of the request and a multipart/form-data parser that tells what it received.

Usage: http_test_server.py [--cert FILE --key FILE]
Prints "<http port> <https port>" (https port 0 without a certificate) once both sockets listen.
"""

import warnings

warnings.filterwarnings("ignore", category=DeprecationWarning)

import argparse
import base64
import cgi  # noqa: E402 (deprecated, still the simplest strict multipart parser here)
import json
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


def pattern(n, seed=0):
    """n deterministic bytes covering every byte value."""
    return bytes((i * 7 + seed) % 256 for i in range(n))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.dispatch(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        self.dispatch(self.rfile.read(length))

    def answer(self, status, data, ctype="application/octet-stream", length=True, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(data)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def dispatch(self, body):
        parts = urlsplit(self.path)
        q = {k: v[-1] for k, v in parse_qs(parts.query, keep_blank_values=True).items()}
        path = parts.path
        n = int(q.get("n", "0") or "0")
        try:
            if path == "/hex":
                # The body is the bytes given in hexadecimal.
                data = bytes.fromhex(q.get("body", ""))
                self.answer(200, data, q.get("ctype", "text/plain"), length=q.get("nolen") != "1")
            elif path == "/bytes":
                self.answer(200, pattern(n, int(q.get("seed", "0"))), length=q.get("nolen") != "1")
            elif path == "/e404":
                self.answer(404, b"<h1>not here</h1>", "text/html")
            elif path == "/e500":
                self.answer(500, b"<h1>broken</h1>", "text/html")
            elif path == "/short":
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                self.wfile.write(pattern(n)[: n * 3 // 5])
            elif path == "/hugelen":
                # Announces more than 4 GiB, sends a little, and ends.
                self.send_response(200)
                self.send_header("Content-Length", "5000000000")
                self.end_headers()
                self.wfile.write(b"0123456789")
            elif path == "/reset":
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                self.wfile.write(pattern(n)[: n // 3])
                self.wfile.flush()
                # Zero linger: close sends RST instead of FIN.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
            elif path == "/slow":
                # n bytes in 1 KiB pieces, `delay` ms apart; the length is announced up front.
                delay = int(q.get("delay", "50")) / 1000.0
                data = pattern(n)
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                for start in range(0, n, 1024):
                    self.wfile.write(data[start:start + 1024])
                    self.wfile.flush()
                    time.sleep(delay)
            elif path == "/chunked":
                # n bytes in 1000-byte chunks without a length, as an HTTP/1.1 server sends them even
                # to an HTTP/1.0 client; end=0 closes the connection before the terminating chunk.
                data = pattern(n)
                head = b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                head += b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                self.wfile.write(head)
                for start in range(0, n, 1000):
                    piece = data[start:start + 1000]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                if q.get("end", "1") == "1":
                    self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
                self.close_connection = True
            elif path == "/echo":
                info = {
                    "method": self.command,
                    "version": self.request_version,
                    "path": self.path,
                    "headers": {k.lower(): v for k, v in self.headers.items()},
                    "body": base64.b64encode(body).decode("ascii"),
                }
                self.answer(200, json.dumps(info).encode("utf-8"), "application/json")
            elif path == "/multipart":
                env = {"REQUEST_METHOD": "POST", "CONTENT_TYPE": self.headers.get("Content-Type", ""),
                       "CONTENT_LENGTH": str(len(body))}
                import io
                form = cgi.FieldStorage(fp=io.BytesIO(body), environ=env, keep_blank_values=True)
                fields = {}
                for item in form.list or []:
                    raw = item.value if isinstance(item.value, bytes) else item.value.encode("utf-8", "surrogateescape")
                    fields[item.name] = {"filename": item.filename, "value": base64.b64encode(raw).decode("ascii")}
                closed = body.rstrip(b"\r\n").endswith(b"--")
                self.answer(200, json.dumps({"fields": fields, "closed": closed}).encode("utf-8"),
                            "application/json")
            elif path == "/redirect":
                code = int(q.get("code", "302"))
                self.answer(code, b"moved", "text/plain", extra=[("Location", q.get("to", "/"))])
            elif path == "/loop":
                self.answer(302, b"again", "text/plain", extra=[("Location", "/loop")])
            else:
                self.answer(404, b"unknown path", "text/plain")
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass


def serve(server):
    server.serve_forever(poll_interval=0.2)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    plain.daemon_threads = True
    threading.Thread(target=serve, args=(plain,), daemon=True).start()
    secure_port = 0
    if args.cert:
        secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        secure.daemon_threads = True
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        secure.socket = ctx.wrap_socket(secure.socket, server_side=True)
        secure_port = secure.server_address[1]
        threading.Thread(target=serve, args=(secure,), daemon=True).start()
    print(plain.server_address[1], secure_port, flush=True)
    # Ends when the test closes our stdin (or kills us).
    sys.stdin.read()


if __name__ == "__main__":
    main()
