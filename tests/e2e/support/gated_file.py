"""Route module of test_server.py for the whole-program runs (--module PATH_OF_THIS_FILE).

  /__gated?file=PATH&gate=GATE[&at=N]
      HEAD: the length of the file at PATH. GET: its first N bytes (default: half), then, once a
      file GATE exists, the rest; while it waits the file GATE.reached exists. A client that sees
      the first part can be looked at in the middle of its download for as long as the test needs.
"""
import os
import time

WAIT_LIMIT_S = 120


def handle(request):
    if request.path != "/__gated":
        return None
    with open(request.param("file"), "rb") as source:
        data = source.read()
    gate = request.param("gate")
    at = int(request.param("at", str(len(data) // 2)))
    headers = [("Content-Type", "application/octet-stream"), ("Content-Length", str(len(data)))]
    if request.method == "HEAD":
        return {"status": 200, "headers": headers, "body": data}

    def blocks():
        head = "HTTP/1.1 200 OK\r\n" + "".join("%s: %s\r\n" % h for h in headers)
        yield (head + "Connection: close\r\n\r\n").encode("latin-1") + data[:at]
        open(gate + ".reached", "w").close()
        deadline = time.monotonic() + WAIT_LIMIT_S
        while not os.path.exists(gate) and time.monotonic() < deadline:
            time.sleep(0.02)
        yield data[at:]

    return {"raw": blocks()}
