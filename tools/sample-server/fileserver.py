#!/usr/bin/env python3
"""The demo's file server: serves the sample files and takes the station's uploads.

GET /<path> answers the uploaded copy when there is one, else the file below --files.
POST /upload.php takes the station's multipart upload ("user", "app", "folder", "dt", "auth",
"file"); "auth" must be the MD5 of key + dt + user + app with the key read from --key-file
(never from the command line). The file is stored below --uploads as app/<app>/<folder>/<name>,
so a server file name "app:letter.rtf" of the application "demo" is served back from there.
Names that would leave that folder are refused. The first line on standard output is
"Serving HTTP on 127.0.0.1 port N" once the port is open.
"""
import argparse
import email.parser
import email.policy
import hashlib
import hmac
import http.server
import json
import os
import posixpath
import sys
import urllib.parse


def safe_join(root, *parts):
    """root joined with the parts, or None when the result would leave root."""
    relative = posixpath.normpath("/".join(p.strip("/") for p in parts if p.strip("/")))
    if relative in (".", "") or relative.startswith("..") or "\\" in relative or "\0" in relative:
        return None
    path = os.path.realpath(os.path.join(root, relative))
    if not path.startswith(os.path.realpath(root) + os.sep):
        return None
    return path


def topic_level(name):
    return bool(name) and not any(c in name for c in "/+#\\\0") and name not in (".", "..")


class Handler(http.server.SimpleHTTPRequestHandler):
    files = ""
    uploads = ""
    key = b""
    next_recno = 1000

    def translate_path(self, path):
        path = urllib.parse.unquote(urllib.parse.urlsplit(path).path)
        uploaded = safe_join(self.uploads, path)
        if uploaded and os.path.isfile(uploaded):
            return uploaded
        return safe_join(self.files, path) or os.path.join(self.files, "-missing-")

    def answer(self, status, value):
        body = json.dumps(value).replace("/", "\\/").encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        if urllib.parse.urlsplit(self.path).path != "/upload.php":
            self.send_error(404)
            return
        length = int(self.headers.get("Content-Length", "0"))
        if length <= 0 or length > 64 * 1024 * 1024:
            self.send_error(413)
            return
        body = self.rfile.read(length)
        head = ("Content-Type: %s\r\n\r\n" % self.headers.get("Content-Type", "")).encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
        fields, upload = {}, None
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            if part.get_filename():
                upload = (part.get_filename(), part.get_payload(decode=True) or b"")
            elif name:
                fields[name] = (part.get_payload(decode=True) or b"").decode("utf-8", "replace")
        user, app = fields.get("user", ""), fields.get("app", "")
        expected = hashlib.md5(self.key + (fields.get("dt", "") + user + app).encode()).hexdigest()
        if not hmac.compare_digest(expected, fields.get("auth", "")):
            self.answer(200, {"result": "FAILURE", "message": "Not authorised"})
            return
        target = None
        if upload and topic_level(user) and topic_level(app):
            target = safe_join(self.uploads, "app", app, fields.get("folder", ""),
                               os.path.basename(upload[0]))
        if not target:
            self.answer(200, {"result": "FAILURE", "message": "Invalid upload"})
            return
        os.makedirs(os.path.dirname(target), exist_ok=True)
        temporary = target + ".part"
        with open(temporary, "wb") as file:
            file.write(upload[1])
        os.replace(temporary, target)
        Handler.next_recno += 1
        url = "http://%s:%d/%s" % (self.server.server_address[0], self.server.server_address[1],
                                   os.path.relpath(target, self.uploads).replace(os.sep, "/"))
        self.answer(200, {"result": "OK", "url": url, "thumb": "", "_recno": Handler.next_recno})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", required=True)
    parser.add_argument("--uploads", required=True)
    parser.add_argument("--key-file", required=True)
    parser.add_argument("--port", type=int, default=0)
    options = parser.parse_args()
    with open(options.key_file, "rb") as file:
        Handler.key = file.readline().strip()
    Handler.files = os.path.realpath(options.files)
    Handler.uploads = os.path.realpath(options.uploads)
    os.makedirs(Handler.uploads, exist_ok=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    print("Serving HTTP on 127.0.0.1 port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
