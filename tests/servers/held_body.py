"""Route module of test_server.py: an answer whose body never ends (--module held_body).

  /__held/<n>     HEAD gives Content-Length n; a GET is answered with 200 without Content-Length,
                  sends 10 bytes of the /__slow pattern and then holds the connection open, sending
                  nothing more, until the server ends (a test's server ends with the test)
"""
import time

_HOLD_LIMIT_S = 600


def _held():
    yield b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n"
    yield bytes(((i * 7 + 3) % 251) for i in range(10))
    deadline = time.monotonic() + _HOLD_LIMIT_S
    while time.monotonic() < deadline:
        time.sleep(0.5)


def handle(request):
    parts = request.path.split("/")
    if len(parts) != 3 or parts[1] != "__held" or not parts[2].isdigit():
        return None
    if request.method == "HEAD":
        return {"status": 200, "headers": [("Content-Length", parts[2])]}
    return {"raw": _held()}
