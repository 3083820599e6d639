#!/usr/bin/env python3
"""A small update server for the tests and the demonstration.

    update_test_server.py --config answers.json [--log requests.jsonl] [--tls CERT KEY] [--port N]

Listens on 127.0.0.1 (port 0: any free one) and prints the port on the first line of its
standard output. Every request is appended to the log as one JSON line (method, path,
headers, body in hex, app_key). The answer for a request is chosen by the "app_key" of its
form body from the config's "answers" (else "default"):

    {"body": "...", "status": 200}   the body as text
    {"json": {...}}                  the value as JSON
    {"size": N}                      N bytes of "x" (an answer too long for any buffer)
    {"trickle": S, "body": "..."}    the body one byte every S seconds
    {"hang": true}                   no answer at all until the client gives up
Requests in proxy form ("POST http://host/path") are answered the same way, so the server
also stands in for a proxy.
"""
import argparse
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs

LOCK = threading.Lock()


def make_handler(config, log_path):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            form = parse_qs(body.rstrip(b"\0").decode("utf-8", "replace"))
            key = (form.get("app_key") or [""])[0]
            if log_path:
                entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                         "body_hex": body.hex(), "app_key": key, "version": (form.get("version") or [""])[0]}
                with LOCK, open(log_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")
            answer = config.get("answers", {}).get(key, config.get("default", {"status": 404, "body": ""}))
            if answer.get("hang"):
                # Hold the connection without a word until the client closes it.
                self.connection.settimeout(1.0)
                deadline = time.time() + 120
                while time.time() < deadline:
                    try:
                        if not self.connection.recv(1):
                            return
                    except OSError as e:
                        if "timed out" not in str(e):
                            return
                return
            if "json" in answer:
                payload = json.dumps(answer["json"]).encode()
            elif "size" in answer:
                payload = b"x" * int(answer["size"])
            else:
                payload = answer.get("body", "").encode()
            self.send_response(int(answer.get("status", 200)))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            try:
                if answer.get("trickle"):
                    for i in range(len(payload)):
                        self.wfile.write(payload[i:i + 1])
                        self.wfile.flush()
                        time.sleep(float(answer["trickle"]))
                else:
                    self.wfile.write(payload)
            except OSError:
                pass

        do_POST = handle_any
        do_GET = handle_any

    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--config", required=True)
    p.add_argument("--log")
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--port", type=int, default=0)
    a = p.parse_args()
    with open(a.config, encoding="utf-8") as f:
        config = json.load(f)
    server = ThreadingHTTPServer(("127.0.0.1", a.port), make_handler(config, a.log))
    # Clients that hang up early (cut answers, refused certificates) are part of the tests.
    server.handle_error = lambda request, address: None
    server.daemon_threads = True
    if a.tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.tls[0], a.tls[1])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
