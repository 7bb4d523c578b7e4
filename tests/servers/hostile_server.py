"""Route module of test_server.py: servers that lie about or never finish their answers
(--module hostile_server).

  /__hostile/<answer>/<path>   the file <path> of --root, answered as <answer> says
  GET /kx-version/version/upgrade?channel=<answer>/<path>
                               the same for the version query: the channel names the answer and
                               the file (the engine's base_channel goes into the query unchanged)

Answers (HEAD reports the file's true length unless said otherwise; the connection closes after
every answer, so bytes beyond an announced length are never read as another answer):
  honest         the file with its true Content-Length
  lie_long       Content-Length 1000 bytes above the file's length, the whole file, then close
  lie_short      Content-Length half the file's length, then the whole file
  cut            the true Content-Length, the first half of the file, then close
  endless        the file, then pattern bytes without end, no Content-Length
  endless_slow   the file's first half, then one byte every 200 ms without end, no Content-Length
  head_differs   HEAD reports the file's length + 1, GET sends the file honestly
  huge_json-<M>  a JSON version reply of M MiB (its "content" holds the bulk), no Content-Length;
                 <path> is ignored
  huge_xml-<M>   an XML update list of M MiB (a comment holds the bulk), no Content-Length
  huge_json_length-<M>, huge_xml_length-<M>
                 the same with its true Content-Length
Big answers are made as they are sent, never held whole in memory.
"""
import os
import sys
import time
import urllib.parse

from download_faults import pattern

VERSION_PATHS = ("/kx-version/version/upgrade", "/netbar-api/version/upgrade")
_MIB = 1024 * 1024
_SLOW_S = 0.2


def _head(status, length=None):
    head = "HTTP/1.1 %d %s\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n" % (
        status, "OK" if status == 200 else "Not Found")
    if length is not None:
        head += "Content-Length: %d\r\n" % length
    return (head + "\r\n").encode("latin-1")


def _raw(method, length, blocks):
    yield _head(200, length)
    if method == "HEAD":
        return
    for block in blocks:
        yield block


def _endless_fast(first):
    yield first
    block = pattern(0, _MIB - _MIB % 251)
    while True:
        yield block


def _endless_slow(first):
    yield first
    at = 0
    while True:
        time.sleep(_SLOW_S)
        yield pattern(at, 1)
        at += 1


def _bulk(prefix, filler, suffix, size):
    """prefix, filler repeated to reach size bytes in all, suffix; in blocks of at most 1 MiB."""
    yield prefix
    left = size - len(prefix) - len(suffix)
    block = filler * (_MIB // len(filler))
    while left > 0:
        piece = block[:min(len(block), left)]
        yield piece
        left -= len(piece)
    yield suffix


def _huge(kind, size):
    if kind == "json":
        return _bulk(b'{"retData":{"version":99999,"metaXml":"http://127.0.0.1:1/l.xml",'
                     b'"isUpdate":1,"content":"', b"x", b'"}}', size)
    return _bulk(b"<?xml version=\"1.0\"?><L><Product><F><N>a</N><M>0123456789ABCDEF0123456789ABCDEF"
                 b"</M><L>1</L><URL>http://127.0.0.1:1/a</URL></F><!-- ", b"x", b" --></Product></L>",
                 size)


def _file(root, relative):
    if root is None:
        return None
    full = os.path.realpath(os.path.join(root, urllib.parse.unquote(relative)))
    if not full.startswith(root + os.sep) or not os.path.isfile(full):
        return None
    with open(full, "rb") as f:
        return f.read()


def answer(request, name, relative, root):
    method = request.method
    kind, _, number = name.partition("-")
    if kind in ("huge_json", "huge_xml", "huge_json_length", "huge_xml_length"):
        size = int(number or "400") * _MIB
        announced = size if kind.endswith("_length") else None
        return {"raw": _raw(method, announced, _huge(kind.split("_")[1], size))}
    data = _file(root, relative)
    if data is None:
        return {"raw": iter([_head(404, 0)])}
    size = len(data)
    half = data[:size // 2]
    if kind == "honest":
        return {"raw": _raw(method, size, [data])}
    if kind == "lie_long":
        return {"raw": _raw(method, size + 1000, [data])}
    if kind == "lie_short":
        if method == "HEAD":
            return {"raw": _raw(method, size, [])}
        return {"raw": _raw(method, size // 2, [data])}
    if kind == "cut":
        return {"raw": _raw(method, size, [half])}
    if kind in ("endless", "endless_slow"):
        if method == "HEAD":
            return {"raw": _raw(method, size, [])}
        blocks = _endless_fast(data) if kind == "endless" else _endless_slow(half)
        return {"raw": _raw(method, None, blocks)}
    if kind == "head_differs":
        return {"raw": _raw(method, size + 1 if method == "HEAD" else size, [data])}
    return None


def _server_root():
    """The --root folder of the server that loaded this module, from its command line."""
    args = sys.argv[1:]
    for i, arg in enumerate(args):
        if arg == "--root" and i + 1 < len(args):
            return os.path.realpath(args[i + 1])
        if arg.startswith("--root="):
            return os.path.realpath(arg[len("--root="):])
    return None


_ROOT = _server_root()


def handle(request):
    if request.path.startswith("/__hostile/"):
        name, _, relative = request.path[len("/__hostile/"):].partition("/")
        return answer(request, name, relative, _ROOT)
    if request.method in ("GET", "HEAD") and request.path in VERSION_PATHS:
        name, _, relative = request.param("channel", "").partition("/")
        return answer(request, name, relative, _ROOT)
    return None
