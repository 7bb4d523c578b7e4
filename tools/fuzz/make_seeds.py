#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: make_seeds.py OUT_DIR (tests/fixtures/fuzz).

One folder per target, a few small inputs each: typical good inputs and the hostile shapes the
readers must survive. The libFuzzer runs start from these; found crashes are added by hand.
"""
import base64
import io
import json
import os
import stat
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def development_value(name):
    """A value of the development build configuration (config/development.cfg)."""
    with open(os.path.join(HERE, "..", "..", "config", "development.cfg"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.partition("=")
            if key.strip() == name:
                return value.strip()
    raise KeyError(name)


PAYLOAD_KEY = development_value("PAYLOAD_KEY").encode()


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def scrambled(text):
    return rc4(PAYLOAD_KEY, text.encode()).hex().upper()


ENTRY = "<F><N>{n}</N><M>{m}</M><L>{l}</L><URL>{u}</URL><TP>{tp}</TP></F>"
MD5 = "0123456789ABCDEF0123456789ABCDEF"


def update_lists():
    good = ("<?xml version=\"1.0\" encoding=\"utf-8\"?><List><ZipFiles>"
            + ENTRY.format(n="product.zip", m=MD5, l=1048576, u="http://127.0.0.1:1/p.zip", tp=0)
            + ENTRY.format(n="third_party.zip", m=MD5, l=10, u="http://127.0.0.1:1/t.zip", tp=1)
            + "</ZipFiles><Product>"
            + ENTRY.format(n="bin\\data.pak", m=MD5, l=5, u="http://127.0.0.1:1/d", tp=0)
            + ENTRY.format(n="x.dll", m=MD5.lower(), l=-5, u="http://127.0.0.1:1/x", tp=1)
            + ENTRY.format(n="bad", m=MD5, l="1e3", u="http://127.0.0.1:1/b", tp="1x")
            + "</Product></List>")
    return {
        "good.xml": good,
        "escape.xml": "<L><Product>" + ENTRY.format(n="..\\..\\etc\\x", m=MD5, l=1, u="http://a/", tp=0)
                      + ENTRY.format(n="/abs", m=MD5, l=1, u="http://a/", tp=0)
                      + ENTRY.format(n="C:x", m=MD5, l=1, u="http://a/", tp=0) + "</Product></L>",
        "missing_md5.xml": "<L><Product><F><N>a</N><L>1</L><URL>u</URL></F></Product></L>",
        "empty_text.xml": "<L><ZipFiles><F><N></N><M/><L/><URL/><TP/></F></ZipFiles></L>",
        "not_xml.html": "<html><body><h1>404 Not Found</h1></body>",
        "entities.xml": "<!DOCTYPE L [<!ENTITY a \"aaaa\">]><L><Product><F><N>&a;&amp;</N>"
                        "<M>" + MD5 + "</M><L>99999999999999999999</L><URL><![CDATA[http://x/]]></URL>"
                        "</F></Product></L>",
        "empty.xml": "",
    }


def zip_bytes(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
            info.compress_type = zipfile.ZIP_DEFLATED
            if mode is not None:
                info.create_system = 3
                info.external_attr = mode << 16
            archive.writestr(info, data)
    return buffer.getvalue()


def zips():
    good = zip_bytes([("bin/", b"", 0o40755), ("bin/game.bin", b"game" * 100, 0o100644),
                      ("run.sh", b"#!/bin/sh\necho\n", None)])
    unsafe = zip_bytes([("../../escape.txt", b"x", None), ("/abs.txt", b"x", None),
                        ("C:\\drive.txt", b"x", None), ("a/../../b.txt", b"x", None),
                        ("link", b"/etc", stat.S_IFLNK | 0o777), ("l", b".", stat.S_IFLNK | 0o777),
                        ("l/", b"", 0o40777)])
    damaged = bytearray(good)
    damaged[40:60] = b"\xff" * 20
    cut = good[: len(good) // 2]
    return {"good.zip": good, "unsafe.zip": unsafe, "damaged.zip": bytes(damaged),
            "cut.zip": cut, "empty.zip": zip_bytes([])}


def inis():
    return {
        "config.ini": "[General]\r\nxml_url=http://127.0.0.1/list.xml\r\nCustomModulePath=1\r\n"
                      "[hot_update]\r\nbin\\data.pak=" + MD5 + "\r\n[AutoUpdate]\r\nflag=\"abc\"\r\n"
                      "GrayState=0\r\n; comment\r\n[Install]\r\nflag=-12x\r\n",
        "bom_no_newline.ini": "\ufeff[User]\nUserInfo=ABCDEF",
        "binary.ini": bytes(range(256)) * 4,
        "long_line.ini": "[S]\nk=" + "v" * 70000 + "\n" + "[" * 5000,
        "odd_brackets.ini": "[[a]]\n]=b\n[ spaced ]\n = \n==\n[x\nkey\n",
    }


def command_lines():
    payload = json.dumps({"is_gray_update": 0, "update_content": "内容", "update_type": 3,
                          "xml_url": "http://127.0.0.1:27801/list.xml"},
                         separators=(",", ":"), ensure_ascii=False) + "\n"
    return {
        "payload.txt": scrambled(payload),
        "normal_start.txt": "\"/opt/karvo/karvolauncher.exe\" --flag",
        "array_root.txt": scrambled("[1,2,3]\n"),
        "wrong_types.txt": scrambled("{\"xml_url\":[1],\"update_type\":\"x\",\"is_gray_update\":{}}\n"),
        "odd_hex.txt": "ABC",
        "quotes.txt": "\"a\\\\\\\"b\" c\"\"d \\\\\"",
    }


def pins():
    return {
        "pin.dat": base64.b64encode(json.dumps({"pin": "1234", "name": "n", "netBarCode": "c"}).encode()),
        "array_members.dat": base64.b64encode(b"{\"pin\":[1],\"name\":{},\"netBarCode\":null}"),
        "not_object.dat": base64.b64encode(b"[\"pin\"]"),
        "not_base64.dat": b"%%%not base64%%%\n\x00\xff",
        "empty.dat": b"",
    }


def staging_files():
    event = json.dumps({"type": "track", "event": "e", "time": 1, "distinct_id": "d", "properties": {}})
    return {
        "staged.jsonl": event + "\n" + event + "\n",
        "damaged.jsonl": event[:20] + "\n[1,2]\n\"text\"\nnull\n" + event + "\n{\"a\":",
        "binary.jsonl": bytes(range(256)),
    }


def version_replies():
    def reply(ret_data):
        return json.dumps({"retCode": 0, "retData": ret_data}, ensure_ascii=False)
    return {
        "update.json": reply({"version": 1783, "metaXml": "http://127.0.0.1:1/list.xml",
                              "isUpdate": 1, "content": "更新内容"}),
        "auto_check.json": reply({"version": 1782, "metaXml": "https://localhost:1/l.xml",
                                  "isUpdate": False}),
        "older.json": reply({"version": 1781, "metaXml": "http://127.0.0.1:1/l.xml", "isUpdate": 1}),
        "no_ret_data.json": "{\"retCode\": 0}",
        "wrong_shapes.json": reply({"version": "1783", "metaXml": {"a": 1}, "isUpdate": [1],
                                    "content": 5}),
        "root_array.json": "[{\"retData\": {}}]",
        "ret_data_text.json": "{\"retData\": \"x\"}",
        "big_numbers.json": "{\"retData\": {\"version\": 1e400, \"isUpdate\": -99999999999999999999,"
                            " \"metaXml\": \"ftp://127.0.0.1/l.xml\"}}",
        "comments.json": "/* c */ {\"retData\": // x\n {\"version\": 2000, \"metaXml\": \"\\u0000\"}}",
        "error_page.html": "<html><body><h1>500 Internal Server Error</h1></body></html>",
        "empty.json": "",
    }


def main():
    out = sys.argv[1]
    sets = {"update_list": update_lists(), "zip_archive": zips(), "ini_file": inis(),
            "command_line": command_lines(), "pin_dat": pins(), "staging_file": staging_files(),
            "version_reply": version_replies()}
    for target, files in sets.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for name, content in files.items():
            data = content.encode("utf-8") if isinstance(content, str) else content
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
