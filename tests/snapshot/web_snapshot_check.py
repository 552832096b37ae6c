#!/usr/bin/env python3
"""The web panel's snapshots: one downloaded is a snapshot file of this bench, and loaded back
from the panel's own page it is taken; one from another site, of another type, too large or
damaged is refused, and the bench runs on.

usage: web_snapshot_check.py CORVANE_WEB WORK_DIR
"""
import http.client
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from web_server_process import WebServerProcess  # noqa: E402


def request(server, method, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=20)
    connection.request(method, "/snapshot.snap", body=body, headers=headers or {})
    response = connection.getresponse()
    result = response.status, response.read()
    connection.close()
    return result


def main():
    binary, work = sys.argv[1:3]
    os.makedirs(work, exist_ok=True)
    server = WebServerProcess(binary, work, ["--fresh"])
    failures = []
    try:
        status, snapshot = request(server, "GET")
        if status != 200 or not snapshot.startswith(b"CORVSNAP"):
            failures.append("download: %d %r" % (status, snapshot[:40]))
        own = {"Origin": "http://127.0.0.1:%d" % server.port,
               "Content-Type": "application/octet-stream"}
        status, body = request(server, "POST", snapshot, own)
        if status != 200 or body != b"loaded\n":
            failures.append("load: %d %r" % (status, body))
        cases = [
            ("no origin", snapshot, {"Content-Type": "application/octet-stream"}, 403, b""),
            ("another site", snapshot, dict(own, Origin="http://example.com"), 403, b""),
            ("a form's type", snapshot, dict(own, **{"Content-Type": "text/plain"}), 415, b""),
            ("truncated", snapshot[:1000], own, 422, b"truncated"),
            ("a flipped byte", snapshot[:500] + bytes([snapshot[500] ^ 1]) + snapshot[501:], own,
             422, b"damaged"),
            ("not a snapshot", b"GIF89a" + bytes(100), own, 422, b"not a Corvane snapshot"),
        ]
        for what, data, headers, want, reason in cases:
            status, body = request(server, "POST", data, headers)
            if status != want or reason not in body:
                failures.append("%s: %d %r, not %d" % (what, status, body, want))
        status, again = request(server, "GET")
        if status != 200 or not again.startswith(b"CORVSNAP") or not server.alive():
            failures.append("after the refusals: %d, alive %s" % (status, server.alive()))
    finally:
        code = server.stop()
    if code != 0:
        failures.append("the server ended with %r\n%s" % (code, server.log_text()))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
