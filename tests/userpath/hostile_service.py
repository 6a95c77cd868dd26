#!/usr/bin/env python3
"""A loopback server in front of the demo service that answers some requests as a hostile or broken
service would, and passes every other one to the demo service (its port in the answers made ours):
  search keyword "endless"    a search page that never ends
  search keyword "hostile"    a result page of hpage, hgzip, hnoise, hinfo, hend, hwav, hcut and the
                              good abc123, each listed at 0:05
  search keyword "dots"       a result page of songs whose titles begin with a dot
  stream of hpage             a sign-in page
  stream of hgzip             about 1 MB of gzip that inflates to 1 GiB of zeros
  stream of hnoise            512 KiB of random bytes
  stream of hend              a real FLV head, then data that never ends (no length)
  stream of hwav              a RIFF/WAVE of 3,000 bytes of 8-bit PCM declared at 1 Hz (50 minutes)
  stream of hcut              20 s of a tone at 8 kHz as FLAC in Ogg, 65535 samples (8.2 s) a frame
  info and watch page of hinfo  pages that never end
  /update                     a reply whose "__MODIFY__." lines carry 7 MB values, NUL, C0 and ESC
                              bytes and 600 keys, after one good line (URL.hostilecheck)
  /hot, once /__hostile_hot was asked for  a Hot Songs page whose script asks for a download at
                              once and for searches from a timer, and that shows a link of its own
Usage: hostile_service.py DEMO_PORT PORT_FILE
Writes its own port to PORT_FILE once it listens."""
import gzip
import os
import random
import re
import struct
import subprocess
import sys
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TITLES = {"dotq": ".quillory-convert-abc123", "doth": ".hidden song", "abc123": "Hostile good song"}
PAGES = {"hostile": ["hpage", "hgzip", "hnoise", "hinfo", "hend", "hwav", "hcut", "abc123"], "dots": ["dotq", "doth"]}


def signin_page():
    lines = ["<!DOCTYPE html>", "<html lang=\"en\"><head>", "<title>Sign in</title></head>", "<body><h1>Sign in</h1>",
             "<form method=\"post\">", "<input name=\"user\">", "<input name=\"pw\" type=\"password\">",
             "<button>Sign in</button></form>", "<ul>"]
    lines += ["<li>Song title number %04d</li>" % i for i in range(1000)] + ["</ul></body></html>"]
    return "\n".join(lines).encode()


def wave_1hz():
    data = bytes(128 + (i % 64) - 32 for i in range(3000))
    fmt = struct.pack("<HHIIHH", 1, 1, 1, 1, 1, 8)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" + b"fmt " + struct.pack("<I", len(fmt))
            + fmt + b"data" + struct.pack("<I", len(data)) + data)


def long_frames():
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=8000:duration=20", "-c:a", "flac", "-frame_size", "65535",
                           "-f", "ogg", "pipe:1"], capture_output=True, check=True).stdout


# The head of a real FLV file (signature, audio and video flags, header size, first tag size).
FLV_HEAD = b"FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00"
# One member made once, sent 16 times: a gzip file of 16 members.
GZIP = gzip.compress(bytes(64 << 20), compresslevel=9, mtime=0) * 16
NOISE = random.Random(79).randbytes(512 * 1024)
SONGS = {"hpage": (signin_page(), "text/html"), "hgzip": (GZIP, "application/octet-stream"),
         "hnoise": (NOISE, "video/x-flv"), "hwav": (wave_1hz(), "audio/x-wav"), "hcut": (long_frames(), "audio/ogg")}


def update_reply():
    lines = [b"magicword=QVDEMO", b"Result=0", b"__MODIFY__.URL.hostilecheck=http://127.0.0.1/ok"]
    lines += [b"__MODIFY__.Pattern.huge%d=" % i + b"x" * (7 << 20) for i in range(4)]
    lines += [b"__MODIFY__.Pattern.nul=a\x00b", b"__MODIFY__.Pattern.c0=a\x01\x02b",
              b"__MODIFY__.Pattern.esc=\x1b[31mred\x1b[0m"]
    lines += [b"__MODIFY__.Pattern.flood%d=v%d" % (i, i) for i in range(600)]
    return b"".join(line + b"\r\n" for line in lines)


UPDATE = update_reply()
# The page's own script: a download at once, then a search every 300 ms, ten times; then it says
# so. The link at the top is the user's to click.
HOT = b"""<html><head><title>Hot Songs</title></head><body style="margin:0">
<a id="mine" href="xqv:ACTION=Search&amp;KEYWORD=clicked" style="display:block;width:320px;height:60px;
background:#cde">Search by my click</a>
<p id="state">script running</p>
<script>
location = "xqv:ACTION=Download&PID=0&ID=abc123&TITLE=Pushed%2520by%2520the%2520page&LONG=5";
var n = 0;
var t = setInterval(function () {
  if (++n > 10) { clearInterval(t); document.getElementById("state").textContent = "script done"; return; }
  location.href = "xqv:ACTION=Search&KEYWORD=pushed" + n;
}, 300);
</script></body></html>"""
hostile_hot = [False]


def result_page(ids):
    out = ['<div class="r" data-id="%s">\n<a class="t" href="/watch?v=%s">%s</a>\n'
           '<span class="d">0:05</span> <span class="v">1,000 views</span>\n</div>\n'
           % (i, i, TITLES.get(i, "Hostile " + i)) for i in ids]
    return ("<html><body>" + "".join(out) + "</body></html>").encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def endless(self, ctype, head=b""):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.end_headers()
        block = b"x" * 65536
        try:
            self.wfile.write(head)
            while True:
                self.wfile.write(block)
        except OSError:
            pass

    def fixed(self, body, ctype, status=200):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        p = self.path
        q = re.search(r"[?&](?:video_id|v)=([A-Za-z0-9]+)", p)
        m = re.match(r"/media/([A-Za-z0-9]+)\.", p)
        vid = m.group(1) if m else (q.group(1) if q else None)
        if p.startswith("/update"):
            return self.fixed(UPDATE, "text/plain")
        if p.startswith("/__hostile_hot"):
            hostile_hot[0] = True
            return self.fixed(b"hostile hot page on\n", "text/plain")
        if p.startswith("/hot") and hostile_hot[0]:
            return self.fixed(HOT, "text/html; charset=utf-8")
        if p.startswith("/search"):
            if "q=endless" in p:
                return self.endless("text/html")
            for keyword, ids in PAGES.items():
                if "q=" + keyword in p:
                    return self.fixed(result_page(ids), "text/html; charset=utf-8")
        if vid == "hinfo" and (p.startswith("/get_video_info") or p.startswith("/watch")):
            return self.endless("text/html")
        if p.startswith("/get_video?") or p.startswith("/media/"):
            if vid in SONGS:
                return self.fixed(*SONGS[vid])
            if vid == "hend":
                return self.endless("video/x-flv", FLV_HEAD)
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d%s" % (DEMO, p), timeout=60) as r:
                body, status, ctype = r.read(), r.status, r.headers.get("Content-Type", "text/html")
        except urllib.error.HTTPError as e:
            body, status, ctype = e.read(), e.code, e.headers.get("Content-Type", "text/html")
        if ctype.startswith("text") or "html" in ctype:
            body = body.replace(b"127.0.0.1:%d" % DEMO, b"127.0.0.1:%d" % self.server.server_port)
        self.fixed(body, ctype, status)


if __name__ == "__main__":
    DEMO = int(sys.argv[1])
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(sys.argv[2] + ".part", "w") as f:
        f.write(str(server.server_port))
    os.rename(sys.argv[2] + ".part", sys.argv[2])
    server.serve_forever()
