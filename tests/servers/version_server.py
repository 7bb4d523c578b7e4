"""Route module of test_server.py: the version server of the update query.

POST /__version/reply?status=S&delay_ms=D
                     the request body becomes the reply body of later version queries, answered
                     with status S (200) after D milliseconds (0); answers {}
GET /kx-version/version/upgrade, GET /netbar-api/version/upgrade
                     the reply that was set (404 with an empty body before any)

The shared server records every request with its header lines (GET /__requests).
"""
import threading
import time

_lock = threading.Lock()
_reply = {"status": 404, "body": b"", "delay_ms": 0}

VERSION_PATHS = ("/kx-version/version/upgrade", "/netbar-api/version/upgrade")


def handle(request):
    if request.method == "POST" and request.path == "/__version/reply":
        with _lock:
            _reply["status"] = int(request.param("status", "200"))
            _reply["delay_ms"] = int(request.param("delay_ms", "0"))
            _reply["body"] = request.body
        return {"status": 200, "headers": {"Content-Type": "application/json"}, "body": "{}"}
    if request.method == "GET" and request.path in VERSION_PATHS:
        with _lock:
            reply = dict(_reply)
        if reply["delay_ms"] > 0:
            time.sleep(reply["delay_ms"] / 1000.0)
        return {"status": reply["status"], "headers": {"Content-Type": "application/json"},
                "body": reply["body"]}
    return None
