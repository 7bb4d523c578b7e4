"""Route module of test_server.py (--module answer_once).

  /__once?file=PATH
      The first GET gets the file at PATH; every later GET gets 503 with the error page of a
      common front server (HTML that is not well-formed XML). HEAD answers as the next GET would
      and counts for nothing. A list that can be read once and then no more.
"""
import threading

_lock = threading.Lock()
_served = set()
_UNAVAILABLE = (
    "<html>\r\n<head><title>503 Service Temporarily Unavailable</title></head>\r\n<body>\r\n"
    "<center><h1>503 Service Temporarily Unavailable</h1></center>\r\n<hr><center>nginx</center>\r\n"
    "</body>\r\n</html>\r\n")


def handle(request):
    if request.path != "/__once":
        return None
    path = request.param("file")
    with _lock:
        first = path not in _served
        if first and request.method == "GET":
            _served.add(path)
    if not first:
        return {"status": 503, "headers": {"Content-Type": "text/html"}, "body": _UNAVAILABLE}
    with open(path, "rb") as source:
        data = source.read()
    return {"status": 200, "headers": {"Content-Type": "text/xml"}, "body": data}
