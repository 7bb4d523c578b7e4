"""Route module of test_server.py: an analytics collector that decodes and records what it receives.

POST /sa?project=P    form body data_list=<Base64 of gzip of a JSON array of events>&gzip=1;
                      answers the current status and, when that is 200, records the batch
GET /__events         JSON {"batches": [{"project", "gzip", "content_type", "events"}], "errors": [...]}
GET /__collector/N    makes later posts answer status N
"""
import base64
import gzip
import json
import threading
import urllib.parse

_lock = threading.Lock()
_batches = []
_errors = []
_state = {"status": 200}


def _decode(body):
    form = urllib.parse.parse_qs(body.decode("ascii"), keep_blank_values=True, strict_parsing=True)
    flag = form.get("gzip", ["0"])[0]
    data = base64.b64decode(form["data_list"][0], validate=True)
    if flag == "1":
        data = gzip.decompress(data)
    events = json.loads(data.decode("utf-8"))
    if not isinstance(events, list):
        raise ValueError("data_list is not a JSON array")
    return flag, events


def _json(value, status=200):
    return {"status": status, "headers": {"Content-Type": "application/json"},
            "body": json.dumps(value)}


def handle(request):
    if request.method == "GET" and request.path == "/__events":
        with _lock:
            return _json({"batches": _batches, "errors": _errors})
    if request.method == "GET" and request.path.startswith("/__collector/"):
        _state["status"] = int(request.path.rsplit("/", 1)[1])
        return _json({})
    if request.method != "POST" or request.path != "/sa":
        return None
    status = _state["status"]
    try:
        flag, events = _decode(request.body)
    except Exception as error:  # kept for the test to see
        with _lock:
            _errors.append(repr(error))
        return _json({"error": repr(error)}, 400)
    if status == 200:
        with _lock:
            _batches.append({"project": request.params.get("project", [""])[0], "gzip": flag,
                             "content_type": request.header("Content-Type", ""), "events": events})
    return _json({}, status)
