#!/usr/bin/env python3
"""Analytics collector for the tests: decodes every posted batch and records its events.

POST <any path>   form body data_list=<Base64 of gzip of a JSON array>&gzip=1; answers the current
                  status (200 unless changed) and records the events when it answers 200
GET /__events     JSON: {"requests": [{"path", "query", "gzip", "events"}], "errors": [...]}
GET /__status/N   makes later posts answer N
Prints "READY <port>" on stdout once it listens on 127.0.0.1.
"""
import argparse
import base64
import gzip
import json
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
requests = []
errors = []
state = {"status": 200}


def decode_batch(body):
    form = urllib.parse.parse_qs(body.decode("ascii"), keep_blank_values=True, strict_parsing=True)
    data = base64.b64decode(form["data_list"][0], validate=True)
    if form.get("gzip", ["0"])[0] == "1":
        data = gzip.decompress(data)
    events = json.loads(data.decode("utf-8"))
    if not isinstance(events, list):
        raise ValueError("data_list is not a JSON array")
    return form.get("gzip", ["0"])[0], events


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/__events":
            with lock:
                body = json.dumps({"requests": requests, "errors": errors}).encode()
            self.answer(200, body)
        elif url.path.startswith("/__status/"):
            state["status"] = int(url.path.rsplit("/", 1)[1])
            self.answer(200, b"{}")
        else:
            self.answer(404)

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        status = state["status"]
        try:
            flag, events = decode_batch(body)
            if status == 200:
                with lock:
                    requests.append({"path": url.path, "query": url.query, "gzip": flag,
                                     "content_type": self.headers.get("Content-Type", ""),
                                     "events": events})
        except Exception as error:  # recorded for the test to see
            with lock:
                errors.append(repr(error))
            status = 400
        self.answer(status, b"{}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
