"""Route module of test_server.py: servers that answer downloads wrongly (--module download_faults).

Bodies are the pattern bytes of /__slow (byte i is (i * 7 + 3) % 251).

  /__dl/<mode>/<n>          a file of n bytes; HEAD gives its length. A GET with "Range: bytes=S-"
                            is answered according to mode:
      honest                  206 "bytes S-(n-1)/n" with the rest, 416 when S >= n
      range_junk              200 with "Content-Range: bytes junk" and the whole file
      range_star              206 with "Content-Range: bytes */n" and the whole file
      range_zero              206 with "Content-Range: bytes 0-(n-1)/n" and the whole file
      no_ranges               200 with the whole file (the Range header is ignored)
  /__dl/length/<h>/<g>      HEAD announces h bytes, GET sends g bytes
  /__dl/trickle_head?ms=M   an answer whose header lines never end, one byte every M ms (default 50)
  /__dl/big/<n>?length=L    n bytes in 1 MiB blocks, with Content-Length (L=1, default) or without it
                            (L=0: the connection closes at the end)
"""
import time

_CYCLE = bytes(((i * 7 + 3) % 251) for i in range(251))
_BLOCK = 1024 * 1024


def pattern(start, count):
    if count <= 0:
        return b""
    offset = start % 251
    repeats = (offset + count) // 251 + 1
    return (_CYCLE * repeats)[offset:offset + count]


def _range_start(request):
    wanted = request.header("Range")
    if not wanted or not wanted.startswith("bytes=") or not wanted.endswith("-"):
        return None
    start = wanted[len("bytes="):-1]
    return int(start) if start.isdigit() else None


def _file(request, mode, size):
    plain = {"status": 200, "headers": [("Accept-Ranges", "bytes")], "body": pattern(0, size)}
    start = _range_start(request)
    if request.method == "HEAD" or start is None:
        return plain
    if mode == "honest":
        if start >= size:
            return {"status": 416, "headers": [("Content-Range", "bytes */%d" % size)]}
        return {"status": 206, "body": pattern(start, size - start),
                "headers": [("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))]}
    if mode == "range_junk":
        return {"status": 200, "headers": [("Content-Range", "bytes junk")], "body": pattern(0, size)}
    if mode == "range_star":
        return {"status": 206, "headers": [("Content-Range", "bytes */%d" % size)],
                "body": pattern(0, size)}
    if mode == "range_zero":
        return {"status": 206, "headers": [("Content-Range", "bytes 0-%d/%d" % (size - 1, size))],
                "body": pattern(0, size)}
    if mode == "no_ranges":
        return {"status": 200, "body": pattern(0, size)}
    return None


def _trickle_head(pause):
    yield b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n"
    line = 0
    while True:
        for byte in b"X-Pad-%d: x\r\n" % line:
            time.sleep(pause)
            yield bytes([byte])
        line += 1


def _big(size, with_length):
    head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n"
    if with_length:
        head += "Content-Length: %d\r\n" % size
    yield (head + "\r\n").encode("latin-1")
    block = pattern(0, _BLOCK - _BLOCK % 251)  # whole cycles: every block continues the pattern
    sent = 0
    while sent < size:
        piece = block[:min(len(block), size - sent)]
        yield piece
        sent += len(piece)


def handle(request):
    parts = request.path.split("/")
    if len(parts) < 3 or parts[1] != "__dl":
        return None
    mode = parts[2]
    if mode == "length" and len(parts) == 5:
        announced, sent = int(parts[3]), int(parts[4])
        if request.method == "HEAD":
            return {"status": 200, "headers": [("Content-Length", str(announced))]}
        return {"status": 200, "body": pattern(0, sent)}
    if mode == "trickle_head":
        return {"raw": _trickle_head(int(request.param("ms", "50")) / 1000.0)}
    if mode == "big" and len(parts) == 4:
        if request.method == "HEAD":
            return {"status": 200, "headers": [("Content-Length", parts[3])]}
        return {"raw": _big(int(parts[3]), request.param("length", "1") != "0")}
    if len(parts) == 4 and parts[3].isdigit():
        return _file(request, mode, int(parts[3]))
    return None
