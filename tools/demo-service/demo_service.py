#!/usr/bin/env python3
"""Loopback demo service: the search, category, update and video service the program talks to.

No real service is reachable from the machines the program is built and tested on, so this small
HTTP server stands in for all of them on 127.0.0.1. Every answer is deterministic, so tests can
assert on exact pages, and the media are real files made once with the ffmpeg CLI and cached.

Usage: demo_service.py [--port N] [--port-file FILE] [--cache-dir DIR] [--update-mode MODE]
                       [--slow-rate BYTES] [--verbose]

--port 0 picks a free port. The port is printed on the first line of stdout (and written to
--port-file) only once the media exist and the socket listens. SIGTERM or SIGINT stop it cleanly.
See docs/demo-service.md for the endpoints, the special ids and the settings that point at it.
"""

import argparse
import base64
import hashlib
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, quote_plus, urlsplit

# Must equal "App.MagicWord" of res/const.dat: the program drops update replies without it.
MAGIC_WORD = "QVDEMO"
UPDATE_MODES = ("latest", "new", "badmagic", "modify", "e404")

# ---------------------------------------------------------------------------------------------
# Catalogue


class Entry:
    """One result block of a search page; None for a field leaves its markup out of the block."""

    def __init__(self, media_id, title_html, duration="0:05", views="1,000 views"):
        self.media_id = media_id
        self.title_html = title_html
        self.duration = duration
        self.views = views


def escape_html(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&#39;"))


# Media kind and length (seconds) of every id the pages name; any other valid id gets the generic
# media of its kind. The ids a preview uses (pvmp3, pvwav) resolve to media a browser can play.
MEDIA_IDS = {
    "abc123": ("flv", 5), "cut3": ("flv", 5), "plus": ("flv", 5), "xss": ("flv", 5),
    "utf8": ("flv", 5), "emoji": ("flv", 5), "pvmp3": ("mp3", 5), "pvwav": ("wav", 5),
    "nolen": ("flv", 5), "short": ("flv", 5), "slow": ("flv", 30), "reset": ("flv", 5),
    "notoken": ("flv", 5), "nomatch": ("flv", 5),
}
GENERIC_SECONDS = 5
STREAM_FAULTS = ("nolen", "short", "e404", "slow", "reset")
VALID_ID = re.compile(r"^[A-Za-z0-9_-]{1,64}$")

KEYWORD_PAGES = {
    "test song": [
        Entry("abc123", "Band &amp; Co - Song &quot;Live&quot;", "0:05", "1,234,567 views"),
        Entry("cut3", "Cut Three - Listed Short", "0:03", "12 345 views"),
        Entry("plus", "AC+DC 100%", "0:05", "20,000,000 views"),
        # Raw on purpose: after the program's entity decoding the title is live markup.
        Entry("xss", "XSS Test &quot;><script>alert(1)</script>", "0:05", "0 views"),
        Entry("utf8", "月亮代表我的心", "0:05", "3,000,000,000 views"),
        Entry("emoji", "Sunny Day 🌞 Song 🎵", "0:05", "987 views"),
        Entry("pvmp3", "Preview Tune (MP3)", "0:05", "4,321 views"),
        Entry("pvwav", "Preview Tune (WAV)", "0:05", "42 views"),
        Entry("g7long", "It&#39;s a Long Mix", "10:05", "55,555 views"),
        Entry("g8noviews", "Fresh Upload", "3:45", None),
    ],
    "faults": [
        Entry("nolen", "Fault - No Length", "0:05", "1,001 views"),
        Entry("short", "Fault - Short Body", "0:05", "1,002 views"),
        Entry("e404", "Fault - Not Found", "0:05", "1,003 views"),
        Entry("slow", "Fault - Slow Stream", "0:30", "1,004 views"),
        Entry("notoken", "Fault - No Token", "0:05", "1,005 views"),
        Entry("nomatch", "Fault - Watch Page Missed", "0:05", "1,006 views"),
    ],
    "empty": [],
    "gap": [
        Entry("gap1", "Gap One", "0:05", "100 views"),
        Entry(None, "Gap Without Id", "0:05", "200 views"),
        Entry("gapnotitle", None, "0:05", "300 views"),
        Entry("gapnodur", "Gap Without Duration", None, "400 views"),
        Entry("gap5", "Gap Five", "0:05", "500 views"),
    ],
}
GENERIC_DURATIONS = ("3:45", "4:10", "10:05", "2:30", "0:05")
PAGE_COUNT = 3

CATEGORY_NAMES = ("Pop", "Rock & Metal", "More & Other", "Hip Hop", "R&B")
CATEGORY_FIRST_PAGE = [
    ("Yesterday", "The Beatles"),
    ("Rock &amp; Roll", "Led Zeppelin"),
    ("Instrumental Mix", " "),
    ("__title__", "Header Row"),
    ("月亮代表我的心", "邓丽君"),
    ("test song", "Demo Band"),
]


def search_entries(keyword, page, count):
    key = " ".join(keyword.lower().split())
    if key in KEYWORD_PAGES:
        if page == 1 or key == "empty":
            return KEYWORD_PAGES[key]
    entries = []
    for i in range(count):
        digest = hashlib.sha1(f"{key}|{page}|{i}".encode()).hexdigest()
        number = (page - 1) * count + i + 1
        views = int(digest[:8], 16) % 5_000_000
        entries.append(Entry("g" + digest[:9], escape_html(f"{keyword} - Demo Track {number}"),
                             GENERIC_DURATIONS[i % len(GENERIC_DURATIONS)], f"{views:,} views"))
    return entries


def category_entries(cat, page):
    if not 0 <= cat < len(CATEGORY_NAMES) or not 1 <= page <= PAGE_COUNT:
        return []
    if cat == 0 and page == 1:
        return CATEGORY_FIRST_PAGE
    name = escape_html(CATEGORY_NAMES[cat])
    rows = [(f"{name} Hit {page}.{n}", f"Artist {cat}{n}") for n in range(1, 5)]
    rows.insert(2, (f"{name} Instrumental {page}", " "))
    rows.append(("__title__", "Header Row"))
    return rows


def media_seconds(media_id):
    return MEDIA_IDS.get(media_id, ("flv", GENERIC_SECONDS))[1]


def media_kind(media_id):
    return MEDIA_IDS.get(media_id, ("flv", GENERIC_SECONDS))[0]


# ---------------------------------------------------------------------------------------------
# Media made with the ffmpeg CLI, cached by the hash of the command that makes them

CONTENT_TYPES = {"flv": "video/x-flv", "mp3": "audio/mpeg", "wav": "audio/wav"}


def ffmpeg_args(kind, seconds, freq):
    sine = f"sine=frequency={freq}:duration={seconds}"
    if kind == "flv":
        # What the video site served: FLV with a small Sorenson video and AAC 48 kHz mono.
        return ["-f", "lavfi", "-i", sine + ":sample_rate=48000",
                "-f", "lavfi", "-i", f"testsrc=size=128x96:rate=10:duration={seconds}",
                "-map", "0:a", "-map", "1:v", "-c:v", "flv1", "-q:v", "8",
                "-c:a", "aac", "-ac", "1", "-ar", "48000", "-b:a", "48k", "-f", "flv"]
    if kind == "mp3":
        return ["-f", "lavfi", "-i", sine + ":sample_rate=44100",
                "-c:a", "libmp3lame", "-b:a", "64k", "-ac", "2", "-f", "mp3"]
    return ["-f", "lavfi", "-i", sine + ":sample_rate=22050",
            "-c:a", "pcm_s16le", "-ac", "1", "-f", "wav"]


def tone_for(name):
    return 300 + (int(hashlib.sha1(name.encode()).hexdigest()[:4], 16) % 24) * 25


def media_plan():
    plan = {("*", kind): ffmpeg_args(kind, GENERIC_SECONDS, 440) for kind in CONTENT_TYPES}
    for media_id, (kind, seconds) in MEDIA_IDS.items():
        plan[(media_id, kind)] = ffmpeg_args(kind, seconds, tone_for(media_id))
    return plan


def build_media(cache_dir):
    """Returns {(id or "*", kind): bytes}; runs ffmpeg only for files the cache lacks."""
    os.makedirs(cache_dir, exist_ok=True)
    plan = media_plan()
    paths = {}
    todo = []
    for key, args in plan.items():
        digest = hashlib.sha1("\0".join(args).encode()).hexdigest()[:20]
        path = os.path.join(cache_dir, f"{digest}.{key[1]}")
        paths[key] = path
        if not os.path.isfile(path) or os.path.getsize(path) == 0:
            todo.append((path, args))
    running = []
    try:
        while todo or running:
            while todo and len(running) < 4:
                path, args = todo.pop()
                # Several services may fill the same cache at once: each writes its own temporary
                # file and renames it, so a reader never sees half a file.
                tmp = f"{path}.{os.getpid()}.tmp"
                proc = subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args + [tmp],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
                running.append((proc, tmp, path))
            proc, tmp, path = running.pop(0)
            _, err = proc.communicate()
            if proc.returncode != 0:
                raise RuntimeError(f"ffmpeg failed for {path}: {err.decode(errors='replace')}")
            os.replace(tmp, path)
    finally:
        for proc, tmp, _ in running:
            proc.kill()
            proc.wait()
            if os.path.exists(tmp):
                os.unlink(tmp)
    media = {}
    for key, path in paths.items():
        with open(path, "rb") as f:
            media[key] = f.read()
    return media


# ---------------------------------------------------------------------------------------------
# Pages


def page_head(title):
    return ("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
            f"<title>{title}</title>\n</head>\n<body>\n")


def render_search(keyword, page, count):
    entries = search_entries(keyword, page, count)
    out = [page_head(escape_html(keyword) + " - Demo Search"),
           f"<h1>Results for &quot;{escape_html(keyword)}&quot;</h1>\n<div id=\"results\">\n"]
    if not entries:
        out.append("<p class=\"none\">No videos found.</p>\n")
    for e in entries:
        # Each block spans several lines: the entry pattern must match across line breaks and
        # stop at the first closing tag.
        out.append(f"<div class=\"r\" data-id=\"{e.media_id}\">\n" if e.media_id
                   else "<div class=\"r\">\n")
        if e.title_html is not None:
            target = e.media_id or ""
            out.append(f"<a class=\"t\" href=\"/watch?v={target}\">{e.title_html}</a>\n")
        else:
            out.append("<b class=\"t-missing\">untitled</b>\n")
        spans = []
        if e.duration is not None:
            spans.append(f"<span class=\"d\">{e.duration}</span>")
        if e.views is not None:
            spans.append(f"<span class=\"v\">{e.views}</span>")
        out.append(" ".join(spans) + "\n</div>\n")
    out.append("</div>\n")
    if entries:
        q = quote_plus(keyword)
        out.append("<div class=\"pages\">\n")
        for p in range(1, PAGE_COUNT + 1):
            out.append(f"<a class=\"pg\" href=\"/search?q={q}&amp;page={p}\">{p}</a>\n")
        out.append("</div>\n")
    out.append("</body>\n</html>\n")
    return "".join(out)


def render_category(cat, page):
    rows = category_entries(cat, page)
    name = escape_html(CATEGORY_NAMES[cat]) if 0 <= cat < len(CATEGORY_NAMES) else "Unknown"
    out = [page_head(f"{name} - page {page}"), f"<h1>{name}</h1>\n<ul class=\"keywords\">\n"]
    for title, artist in rows:
        out.append(f"<li class=\"k\">\n<span class=\"title\">{title}</span>\n"
                   f"<span class=\"artist\">{artist}</span>\n</li>\n")
    out.append("</ul>\n</body>\n</html>\n")
    return "".join(out)


def twice_encoded(text):
    return quote(quote(text, safe=""), safe="")


def render_hot():
    searches = ["test song", "faults", "月亮代表我的心", "Rock & Roll"]
    out = [page_head("Hot Songs"), "<h2>Hot Songs</h2>\n<ul class=\"hot\">\n"]
    for kw in searches:
        out.append(f"<li><a href=\"xqv:ACTION=Search&KEYWORD={quote_plus(kw)}\">"
                   f"{escape_html(kw)}</a></li>\n")
    out.append("</ul>\n<p class=\"play\"><a href=\"xqv:ACTION=Play&PID=0&ID=pvmp3&TITLE="
               f"{twice_encoded('Preview & Play 月')}&LONG=5\">Play the preview tune</a></p>\n")
    out.append("<p class=\"cat\"><a href=\"xqv:ACTION=Categories&CATEGORYID=0&CATEGORYPAGE=1\">"
               "Pop keywords</a></p>\n</body>\n</html>\n")
    return "".join(out)


INFO_HTML = ("<div class=\"welcome\">\n<h2>Welcome to the Quillory demo service</h2>\n"
             "<p>Search for <b>test song</b>, or open Hot Songs and Categories.</p>\n</div>\n")


def render_watch(media_id, base):
    title = escape_html(f"Demo video {media_id}")
    if media_id == "nomatch":
        return page_head(title) + "<p>This video is unavailable.</p>\n</body>\n</html>\n"
    kind = media_kind(media_id)
    fmt_map = (f"5|{base}/media/{media_id}.low.{kind},"
               f"34|{base}/media/{media_id}.high.{kind}")
    return (page_head(title) + f"<h1>{title}</h1>\n<script>\n"
            f"var swfArgs = {{\"video_id\": \"{media_id}\", \"t\": \"TK{media_id}\", "
            f"\"length_seconds\": \"{media_seconds(media_id)}\"}};\n</script>\n"
            f"<embed src=\"/player.swf\" flashvars=\"video_id={media_id}&fmt_stream_map="
            f"{quote(fmt_map, safe='')}\">\n</body>\n</html>\n")


def update_reply(mode, base):
    lines = {
        "latest": [f"magicword={MAGIC_WORD}", "Result=0"],
        "new": [f"magicword={MAGIC_WORD}", "Result=1", "info=Quillory 2.0 is available.",
                f"page={base}/redirect?ACTION=newversion"],
        "badmagic": ["magicword=NOTTHEWORD", "Result=1", "info=Wrong word.",
                     f"page={base}/redirect?ACTION=newversion",
                     f"__MODIFY__.URL.help={base}/redirect?ACTION=badmagic"],
        "modify": [f"magicword={MAGIC_WORD}", "Result=0",
                   f"__MODIFY__.URL.help={base}/redirect?ACTION=help2",
                   "__MODIFY__.TemporaryDir=/tmp/quillory-modified"],
    }[mode]
    return "".join(line + "\r\n" for line in lines)


# ---------------------------------------------------------------------------------------------
# HTTP


class DemoServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, media, update_mode, slow_rate, verbose, slow_start=0.0):
        super().__init__(address, Handler)
        self.media = media
        self.update_mode = update_mode
        self.slow_rate = slow_rate
        self.slow_start = slow_start
        self.verbose = verbose
        self.log_lock = threading.Lock()
        self.request_log = []

    def handle_error(self, request, client_address):
        # A client that walks away mid-answer (an aborted download) is part of the tests.
        if isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)) and not self.verbose:
            return
        super().handle_error(request, client_address)

    @property
    def base_url(self):
        return f"http://127.0.0.1:{self.server_address[1]}"


def parse_multipart(content_type, body):
    """The parts of a multipart/form-data body as the server reads them back, byte-exact, so a
    test sees what a receiver would take from an upload; None when the type is not multipart."""
    if not content_type.lower().startswith("multipart/form-data"):
        return None
    m = re.search(r'boundary="?([^";]+)"?', content_type)
    if not m:
        return {"closed": False, "valid": False, "parts": []}
    # A delimiter only counts as a whole line (or the closing "--"), so file bytes that merely
    # contain the boundary text do not split a part.
    delimiter = re.compile(re.escape(b"\r\n--" + m.group(1).encode("latin-1")) + rb"(?=--|[ \t]*\r\n)")
    chunks = delimiter.split(b"\r\n" + body)
    parts, closed, valid = [], False, chunks[0] == b""
    for chunk in chunks[1:]:
        if chunk.startswith(b"--"):
            closed = True
            break
        chunk = chunk.lstrip(b" \t")
        head, sep, data = chunk[2:].partition(b"\r\n\r\n")
        if not chunk.startswith(b"\r\n") or not sep:
            valid = False
            break
        head_text = head.decode("utf-8", errors="replace")
        name = re.search(r'\bname="([^"]*)"', head_text)
        filename = re.search(r'\bfilename="([^"]*)"', head_text)
        ctype = re.search(r"(?im)^content-type:\s*(.*)$", head_text)
        parts.append({"name": name.group(1) if name else None,
                      "filename": filename.group(1) if filename else None,
                      "content_type": ctype.group(1).strip() if ctype else "",
                      "data_base64": base64.b64encode(data).decode("ascii")})
    return {"closed": closed, "valid": valid, "parts": parts}


def int_or(text, default):
    try:
        return int(text)
    except (TypeError, ValueError):
        return default


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuilloryDemo/1.0"
    log_entry = None  # the request-log record of the request being answered

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("demo-service: " + (fmt % args) + "\n")

    def do_GET(self):
        self.dispatch(b"")

    def do_POST(self):
        self.dispatch(self.read_body())

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int_or(self.headers.get("Content-Length"), 0))

    # -- answers --------------------------------------------------------------------------

    def send_text(self, status, text, ctype="text/html; charset=utf-8", cors=False):
        self.send_bytes(status, text.encode("utf-8"), ctype, cors)

    def send_bytes(self, status, data, ctype, cors=False):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        if cors:
            # The welcome page is a local file that may fetch this fragment by script.
            self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(data)

    def send_response(self, code, message=None):
        if self.log_entry is not None:
            self.log_entry["status"] = code
        super().send_response(code, message)

    def send_stream(self, media_id, data, ctype):
        if media_id == "e404":
            self.send_text(404, f"<h1>404 Not Found</h1><p>No stream for {media_id}.</p>\n")
            return
        if media_id not in ("nolen", "short", "slow", "reset"):
            self.send_bytes(200, data, ctype)
            return
        if media_id == "slow" and self.server.slow_start > 0:
            # A client still connecting: the answer is kept back.
            time.sleep(self.server.slow_start)
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        if media_id == "nolen":
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.close_connection = True
        try:
            if media_id == "nolen":
                self.wfile.write(data)
            elif media_id == "short":
                self.wfile.write(data[:len(data) * 3 // 5])
            elif media_id == "reset":
                self.wfile.write(data[:len(data) // 3])
                # A zero linger time makes close send RST instead of FIN.
                self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                        struct.pack("ii", 1, 0))
                self.request.close()
            else:
                block = 4096
                pause = block / self.server.slow_rate
                for start in range(0, len(data), block):
                    self.wfile.write(data[start:start + block])
                    time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass

    # -- routing --------------------------------------------------------------------------

    def dispatch(self, body):
        self.log_entry = None
        parts = urlsplit(self.path)
        query = parse_qs(parts.query, keep_blank_values=True)

        def arg(name, default=""):
            values = query.get(name)
            return values[-1] if values else default

        path = parts.path
        if path.startswith("/__"):
            self.control(path, arg)
            return
        self.log_entry = {
            "method": self.command, "path": self.path,
            "user_agent": self.headers.get("User-Agent", ""), "version": self.request_version,
            "body": body.decode("utf-8", errors="replace"),
            "body_base64": base64.b64encode(body).decode("ascii"), "status": 0,
            "content_type": self.headers.get("Content-Type", ""),
        }
        form = parse_multipart(self.log_entry["content_type"], body) if body else None
        if form is not None:
            self.log_entry["multipart"] = form
        with self.server.log_lock:
            self.server.request_log.append(self.log_entry)
        base = self.server.base_url

        if path == "/search":
            page = max(int_or(arg("page"), 1), 1)
            count = min(max(int_or(arg("n"), 10), 1), 1000)
            self.send_text(200, render_search(arg("q"), page, count))
        elif path == "/category":
            self.send_text(200, render_category(int_or(arg("c"), -1), int_or(arg("p"), 1)))
        elif path == "/hot":
            self.send_text(200, render_hot(), cors=True)
        elif path == "/info":
            self.send_text(200, INFO_HTML, cors=True)
        elif path == "/redirect":
            action = escape_html(arg("ACTION", "home"))
            self.send_text(200, page_head("Quillory demo") + f"<h1>Quillory demo page: {action}"
                           "</h1>\n</body>\n</html>\n")
        elif path == "/update":
            mode = self.server.update_mode
            if mode == "e404":
                self.send_text(404, "<h1>404 Not Found</h1>\n")
            else:
                self.send_text(200, update_reply(mode, base), "text/plain; charset=utf-8")
        elif path == "/dl":
            self.send_text(200, f"queued {arg('v')}", "text/plain; charset=utf-8")
        elif path == "/get_video_info":
            self.video_info(arg("video_id"))
        elif path == "/watch":
            media_id = arg("v")
            if not VALID_ID.match(media_id):
                self.send_text(404, "<h1>404 Not Found</h1>\n")
            else:
                self.send_text(200, render_watch(media_id, base))
        elif path == "/get_video":
            media_id, token = arg("video_id"), arg("t")
            if not VALID_ID.match(media_id):
                self.send_text(404, "<h1>404 Not Found</h1>\n")
            elif token != "TK" + media_id:
                self.send_text(403, f"<h1>403 Forbidden</h1><p>Bad token for {media_id}.</p>\n")
            else:
                kind = media_kind(media_id)
                self.send_stream(media_id, self.media_bytes(media_id, kind), CONTENT_TYPES[kind])
        elif path.startswith("/media/"):
            m = re.match(r"^/media/([A-Za-z0-9_-]{1,64})\.(low|high)\.(flv|mp3|wav)$", path)
            if not m:
                self.send_text(404, "<h1>404 Not Found</h1>\n")
            else:
                media_id, _, kind = m.groups()
                self.send_stream(media_id, self.media_bytes(media_id, kind), CONTENT_TYPES[kind])
        else:
            self.send_text(404, "<h1>404 Not Found</h1>\n")

    def media_bytes(self, media_id, kind):
        return self.server.media.get((media_id, kind)) or self.server.media[("*", kind)]

    def video_info(self, media_id):
        # The program drops everything up to a "?" or ":" of this reply, so it holds neither.
        if not VALID_ID.match(media_id):
            reply = "status=fail&errorcode=100&reason=Invalid+video+id."
        elif media_id == "notoken":
            reply = "status=fail&errorcode=150&reason=Embedding+disabled+by+request."
        else:
            reply = (f"status=ok&token=TK{media_id}"
                     f"&length_seconds={media_seconds(media_id)}")
        self.send_text(200, reply, "text/plain; charset=utf-8")

    def control(self, path, arg):
        if path == "/__log":
            with self.server.log_lock:
                text = "".join(json.dumps(e, ensure_ascii=False) + "\n"
                               for e in self.server.request_log)
            self.send_text(200, text, "application/x-ndjson; charset=utf-8")
        elif path == "/__reset":
            with self.server.log_lock:
                self.server.request_log.clear()
            self.send_text(200, "reset\n", "text/plain; charset=utf-8")
        elif path == "/__mode":
            mode = arg("update")
            if mode:
                if mode not in UPDATE_MODES:
                    self.send_text(400, f"unknown update mode {escape_html(mode)}\n",
                                   "text/plain; charset=utf-8")
                    return
                self.server.update_mode = mode
            self.send_text(200, f"update={self.server.update_mode}\n", "text/plain; charset=utf-8")
        else:
            self.send_text(404, "unknown control path\n", "text/plain; charset=utf-8")


# ---------------------------------------------------------------------------------------------


def default_cache_dir():
    base = os.environ.get("XDG_CACHE_HOME")
    if base:
        return os.path.join(base, "quillory-demo-service")
    return os.path.join("/tmp", f"quillory-demo-service-{os.getuid()}")


def write_port_file(path, port):
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "w") as f:
        f.write(f"{port}\n")
    os.replace(tmp, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Loopback demo service for Quillory.")
    parser.add_argument("--port", type=int, default=18475, help="0 picks a free port")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port-file", help="write the port here once the service answers")
    parser.add_argument("--cache-dir", default=None, help="where the generated media are kept")
    parser.add_argument("--update-mode", choices=UPDATE_MODES, default="latest")
    parser.add_argument("--slow-rate", type=int, default=65536,
                        help="bytes per second of the 'slow' stream")
    parser.add_argument("--slow-start", type=float, default=0.0,
                        help="seconds the 'slow' stream keeps its answer back")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args(argv)

    server = None

    def on_signal(signum, frame):
        if server is None:
            # Still making media: leave at once (build_media kills its ffmpeg children).
            raise SystemExit(0)
        # shutdown() waits for serve_forever to return, so it cannot run in this handler, which
        # interrupts serve_forever on the same thread.
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    try:
        media = build_media(args.cache_dir or default_cache_dir())
    except (OSError, RuntimeError) as e:
        sys.stderr.write(f"demo-service: cannot make media: {e}\n")
        return 2
    try:
        listening = DemoServer((args.host, args.port), media, args.update_mode, args.slow_rate,
                               args.verbose, args.slow_start)
    except OSError as e:
        sys.stderr.write(f"demo-service: cannot listen on {args.host}:{args.port}: {e}\n")
        return 2
    port = listening.server_address[1]
    if args.port_file:
        write_port_file(args.port_file, port)
    print(port, flush=True)
    server = listening
    server.serve_forever(poll_interval=0.05)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
