#!/usr/bin/env python3
"""Local HTTP(S) server for the tests (standard library only).

    test_server.py [--port N] [--root DIR] [--routes FILE] [--module M]... [--record FILE]
                   [--tls-cert PEM --tls-key KEY] [--exit-with-parent [PID]]

Listens on 127.0.0.1 (port 0 picks a free one) and prints "READY <port>" on stdout once it
accepts connections. With --exit-with-parent it ends when the process that started it (PID, when
given, else the parent at start) is gone, also when that happened before the server came up (a
test that crashed leaves no server behind). Requests are answered by the first of these that knows them:

  GET /__requests              JSON array of the recorded requests (see record below)
  GET /__requests/clear        empties the record
  /__status/<code>[/...]       that status with a small HTML page
  /__redirect/<code>?to=URL[&body=TEXT]
                               that 3xx status with Location: URL and the body TEXT (empty by default)
  /__nolength/<path>           a file of --root without Content-Length; the connection closes after it
  /__stall                     reads the request and never answers
  /__stall_body/<n>            announces n bytes, sends n // 2 of them, then never sends more
  /__slow/<n>?chunk=C&ms=M     n pattern bytes (byte i is (i * 7 + 3) % 251), C bytes every M ms
  route modules (--module)     a Python file (a path, or a name of this folder without ".py")
                               defining handle(request) -> None or a response dict
  routes file (--routes)       see below
  files of --root              GET and HEAD with Content-Length, Accept-Ranges and single byte ranges
                               (206, 416); a folder or a missing file gives 404

Routes file: {"routes": [ROUTE, ...]}, where ROUTE matches "path" exactly (and "query" exactly when
given, and "method" when given; HEAD matches a GET route) and answers with "status" (200), "headers"
({name: value}), and one of "body" (text), "body_json" (any JSON value, sent compact) or
"body_file" (a path, relative to the routes file); "delay_ms" waits before answering and
"stall": true never answers.

A response dict (modules) holds "status", optional "headers" ({name: value} or [[name, value]]),
optional "body" (bytes or text, UTF-8) and optional "no_length" (true: no Content-Length, close);
or only "raw": an iterable of byte blocks sent as they are (status line and headers included, each
block flushed, also for HEAD), after which the connection closes.
A module's request argument has: method, target, path, query, params (dict of lists), version,
headers ([(name, value)]), header(name, default=None), body (bytes), tls, record (the request's
record dict).

Record: every request except /__requests is recorded, before it is answered, as a JSON object with
method, target, path, query, version, request_line, header_lines (the raw lines), headers
([name, value] with the value trimmed), body (latin-1 text of the bytes), body_base64, tls and
connection (the number of the connection it came on, 1 for the first the server accepted); with
--record each record is also appended to that file as one JSON line.
"""
import argparse
import base64
import importlib.util
import json
import os
import select
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

STALL_LIMIT_S = 600  # a stalled answer gives up after this, or when the client goes away
CHUNK = 64 * 1024
REASONS = {
    200: "OK", 204: "No Content", 206: "Partial Content", 301: "Moved Permanently", 302: "Found",
    303: "See Other", 304: "Not Modified", 307: "Temporary Redirect", 308: "Permanent Redirect",
    400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
    405: "Method Not Allowed", 416: "Range Not Satisfiable", 500: "Internal Server Error",
    502: "Bad Gateway", 503: "Service Unavailable",
}
CONTENT_TYPES = {
    ".json": "application/json", ".xml": "text/xml", ".html": "text/html", ".txt": "text/plain",
    ".zip": "application/zip",
}


def pattern_bytes(start, count):
    return bytes(((i * 7 + 3) % 251) for i in range(start, start + count))


class Request:
    def __init__(self, method, target, version, header_lines, body, tls):
        self.method = method
        self.target = target
        self.version = version
        split = urllib.parse.urlsplit(target)
        self.path = split.path
        self.query = split.query
        self.params = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        self.header_lines = header_lines
        self.headers = []
        for line in header_lines:
            name, _, value = line.partition(":")
            self.headers.append((name.strip(), value.strip()))
        self.body = body
        self.tls = tls
        self.record = None

    def header(self, name, default=None):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return default

    def param(self, name, default=None):
        values = self.params.get(name)
        return values[0] if values else default


class Response:
    def __init__(self, status=200, headers=None, body=b"", no_length=False, stream=None, length=None,
                 stall_after=False, stall=False, raw=None):
        self.status = status
        self.headers = list(headers or [])
        self.body = body
        self.no_length = no_length
        self.stream = stream          # iterable of byte blocks sent after the headers
        self.length = length          # Content-Length when stream is used
        self.stall_after = stall_after  # stall after the body was sent
        self.stall = stall            # send nothing at all
        self.raw = raw                # iterable of byte blocks sent verbatim, then close


def html_page(status):
    return ("<html><head><title>%d %s</title></head><body><h1>%d %s</h1></body></html>\n"
            % (status, REASONS.get(status, ""), status, REASONS.get(status, ""))).encode()


def response_from_dict(answer):
    if "raw" in answer:
        return Response(raw=answer["raw"])
    headers = answer.get("headers") or []
    if isinstance(headers, dict):
        headers = list(headers.items())
    body = answer.get("body", b"")
    if isinstance(body, str):
        body = body.encode("utf-8")
    return Response(int(answer.get("status", 200)), headers, body, bool(answer.get("no_length")))


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
    request_queue_size = 64

    def __init__(self, args):
        super().__init__(("127.0.0.1", args.port), Handler)
        self.args = args
        self.root = os.path.abspath(args.root) if args.root else None
        self.lock = threading.Lock()
        self.connections = 0
        self.records = []
        self.record_file = open(args.record, "a", encoding="utf-8") if args.record else None
        self.routes = load_routes(args.routes) if args.routes else []
        self.modules = [load_module(name) for name in args.module]
        self.tls_context = None
        if args.tls_cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(args.tls_cert, args.tls_key)
            self.tls_context = context

    def next_connection(self):
        with self.lock:
            self.connections += 1
            return self.connections

    def add_record(self, record):
        with self.lock:
            self.records.append(record)
            if self.record_file:
                self.record_file.write(json.dumps(record) + "\n")
                self.record_file.flush()


def load_routes(path):
    with open(path, encoding="utf-8") as f:
        routes = json.load(f)["routes"]
    base = os.path.dirname(os.path.abspath(path))
    for route in routes:
        if "body_file" in route:
            route["body_file"] = os.path.join(base, route["body_file"])
    return routes


def load_module(name):
    path = name if name.endswith(".py") else os.path.join(os.path.dirname(__file__), name + ".py")
    spec = importlib.util.spec_from_file_location("route_module_%s" % os.path.basename(path)[:-3], path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Handler(socketserver.StreamRequestHandler):
    timeout = STALL_LIMIT_S
    # Head and body go out in separate writes: without TCP_NODELAY the body of a small answer
    # waits for the client's delayed acknowledgement (about 40 ms an answer).
    disable_nagle_algorithm = True

    def setup(self):
        self.connection_number = self.server.next_connection()
        if self.server.tls_context is not None:
            self.request.settimeout(10)
            try:
                self.request = self.server.tls_context.wrap_socket(self.request, server_side=True)
            except (ssl.SSLError, OSError):
                self.request = None  # the client refused the certificate, or went away
                return
            self.request.settimeout(None)
        super().setup()

    def handle(self):
        if self.request is None:
            return
        try:
            while self.handle_one():
                pass
        except (ConnectionError, ssl.SSLError, socket.timeout, OSError):
            pass

    def finish(self):
        if self.request is not None:
            try:
                super().finish()
            except (ConnectionError, ssl.SSLError, OSError):
                pass

    # One request; True to keep the connection for another.
    def handle_one(self):
        line = self.rfile.readline(65537)
        while line in (b"\r\n", b"\n"):
            line = self.rfile.readline(65537)
        if not line:
            return False
        request_line = line.rstrip(b"\r\n").decode("latin-1")
        parts = request_line.split(" ")
        if len(parts) != 3:
            self.send(Response(400, body=html_page(400)), "GET")
            return False
        method, target, version = parts
        header_lines = []
        while True:
            header = self.rfile.readline(65537)
            if not header or header in (b"\r\n", b"\n"):
                break
            header_lines.append(header.rstrip(b"\r\n").decode("latin-1"))
        request = Request(method, target, version, header_lines, b"", self.server.tls_context is not None)
        if (request.header("Expect") or "").lower() == "100-continue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        request.body = self.read_body(request)

        if not request.path.startswith("/__requests"):
            request.record = {
                "method": method, "target": target, "path": request.path, "query": request.query,
                "version": version, "request_line": request_line, "header_lines": header_lines,
                "headers": [list(h) for h in request.headers],
                "body": request.body.decode("latin-1"),
                "body_base64": base64.b64encode(request.body).decode("ascii"),
                "tls": request.tls, "connection": self.connection_number,
            }
            self.server.add_record(request.record)

        response = self.answer(request)
        keep = self.send(response, method)
        connection = (request.header("Connection") or "").lower()
        return keep and version == "HTTP/1.1" and connection != "close"

    def read_body(self, request):
        if (request.header("Transfer-Encoding") or "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline(1024).split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline(1024)
        length = int(request.header("Content-Length") or "0")
        return self.rfile.read(length) if length > 0 else b""

    # Sends the response; False when the connection must close.
    def send(self, response, method):
        if response.stall:
            self.stall()
            return False
        if response.raw is not None:
            for block in response.raw:
                self.wfile.write(block)
                self.wfile.flush()
            return False
        head = ["HTTP/1.1 %d %s" % (response.status, REASONS.get(response.status, "Status"))]
        names = {name.lower() for name, _ in response.headers}
        head += ["%s: %s" % (name, value) for name, value in response.headers]
        if "date" not in names:
            head.append("Date: %s" % time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime()))
        if response.no_length:
            head.append("Connection: close")
        elif "content-length" not in names:
            length = response.length if response.stream is not None else len(response.body)
            head.append("Content-Length: %d" % length)
        self.wfile.write(("\r\n".join(head) + "\r\n\r\n").encode("latin-1"))
        if method != "HEAD":
            if response.stream is not None:
                for block in response.stream:
                    self.wfile.write(block)
                    self.wfile.flush()
            else:
                self.wfile.write(response.body)
        self.wfile.flush()
        if response.stall_after:
            self.stall()
            return False
        return not response.no_length

    # Waits until the client goes away (or the limit passes), answering nothing more.
    def stall(self):
        self.wfile.flush()
        deadline = time.monotonic() + STALL_LIMIT_S
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.request], [], [], 0.5)
            if readable:
                try:
                    if not self.request.recv(4096):
                        return
                except (OSError, ssl.SSLError):
                    return

    def answer(self, request):
        path = request.path
        if path == "/__requests":
            with self.server.lock:
                body = json.dumps(self.server.records).encode()
            return Response(200, [("Content-Type", "application/json")], body)
        if path == "/__requests/clear":
            with self.server.lock:
                self.server.records.clear()
            return Response(200, [("Content-Type", "application/json")], b"{}")
        if path.startswith("/__status/"):
            status = int(path.split("/")[2])
            return Response(status, [("Content-Type", "text/html")], html_page(status))
        if path.startswith("/__redirect/"):
            status = int(path.split("/")[2])
            body = request.param("body", "").encode("utf-8")
            return Response(status, [("Location", request.param("to", "/"))], body)
        if path.startswith("/__nolength/"):
            response = self.file_response(request, path[len("/__nolength"):])
            if response.status == 200:
                response.no_length = True
                response.headers = [h for h in response.headers if h[0] != "Accept-Ranges"]
            return response
        if path == "/__stall":
            return Response(stall=True)
        if path.startswith("/__stall_body/"):
            length = int(path.split("/")[2])
            return Response(200, [("Content-Type", "application/octet-stream")], stall_after=True,
                            stream=[pattern_bytes(0, length // 2)], length=length)
        if path.startswith("/__slow/"):
            return self.slow_response(request, int(path.split("/")[2]))
        for module in self.server.modules:
            answer = module.handle(request)
            if answer is not None:
                return answer if isinstance(answer, Response) else response_from_dict(answer)
        route = self.find_route(request)
        if route is not None:
            return self.route_response(route)
        return self.file_response(request, path)

    def slow_response(self, request, length):
        chunk = max(1, int(request.param("chunk", "1024")))
        pause = int(request.param("ms", "50")) / 1000.0

        def blocks():
            sent = 0
            while sent < length:
                size = min(chunk, length - sent)
                yield pattern_bytes(sent, size)
                sent += size
                if sent < length:
                    time.sleep(pause)

        return Response(200, [("Content-Type", "application/octet-stream")], stream=blocks(),
                        length=length)

    def find_route(self, request):
        for route in self.server.routes:
            if route.get("path") != request.path:
                continue
            if "query" in route and route["query"] != request.query:
                continue
            method = route.get("method")
            if method and method != request.method and not (method == "GET" and request.method == "HEAD"):
                continue
            return route
        return None

    def route_response(self, route):
        if route.get("stall"):
            return Response(stall=True)
        if route.get("delay_ms"):
            time.sleep(route["delay_ms"] / 1000.0)
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        elif "body_json" in route:
            body = json.dumps(route["body_json"], separators=(",", ":"), ensure_ascii=False).encode()
        else:
            body = route.get("body", "").encode("utf-8")
        return Response(int(route.get("status", 200)), list((route.get("headers") or {}).items()), body)

    def file_response(self, request, path):
        if self.server.root is None:
            return Response(404, [("Content-Type", "text/html")], html_page(404))
        relative = urllib.parse.unquote(path).lstrip("/")
        full = os.path.realpath(os.path.join(self.server.root, relative))
        if not (full == self.server.root or full.startswith(self.server.root + os.sep)) or \
                not os.path.isfile(full):
            return Response(404, [("Content-Type", "text/html")], html_page(404))
        size = os.path.getsize(full)
        content_type = CONTENT_TYPES.get(os.path.splitext(full)[1].lower(), "application/octet-stream")
        headers = [("Content-Type", content_type), ("Accept-Ranges", "bytes")]
        first, last = 0, size - 1
        status = 200
        wanted = request.header("Range")
        if wanted:
            byte_range = parse_range(wanted, size)
            if byte_range is None:
                return Response(416, [("Content-Range", "bytes */%d" % size)], b"")
            first, last = byte_range
            status = 206
            headers.append(("Content-Range", "bytes %d-%d/%d" % (first, last, size)))

        def blocks():
            with open(full, "rb") as f:
                f.seek(first)
                left = last - first + 1
                while left > 0:
                    block = f.read(min(CHUNK, left))
                    if not block:
                        return
                    left -= len(block)
                    yield block

        return Response(status, headers, stream=blocks(), length=max(0, last - first + 1))


# (first, last) of a single "bytes=" range, or None when it cannot be satisfied.
def parse_range(text, size):
    unit, _, spec = text.partition("=")
    if unit.strip() != "bytes" or "," in spec:
        return None
    start, _, end = spec.strip().partition("-")
    if start == "":
        if not end.isdigit() or int(end) == 0 or size == 0:
            return None
        return max(0, size - int(end)), size - 1
    if not start.isdigit() or int(start) >= size or not (end == "" or end.isdigit()):
        return None
    last = size - 1 if end == "" else min(int(end), size - 1)
    if last < int(start):
        return None
    return int(start), last


def watch_parent(parent):
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root")
    parser.add_argument("--routes")
    parser.add_argument("--module", action="append", default=[])
    parser.add_argument("--record")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--exit-with-parent", nargs="?", type=int, const=0, default=None, metavar="PID")
    args = parser.parse_args()
    if bool(args.tls_cert) != bool(args.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    if args.exit_with_parent is not None:
        parent = args.exit_with_parent or os.getppid()
        if os.getppid() != parent:
            return 0  # the test that started this server has already gone
        threading.Thread(target=watch_parent, args=(parent,), daemon=True).start()
    server = Server(args)
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
