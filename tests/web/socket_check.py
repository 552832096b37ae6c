#!/usr/bin/env python3
"""The web panel's socket against bad input: unknown and malformed commands, binary
messages, oversized and fragmented frames, frames the WebSocket RFC says must fail the
connection, floods, a frame cut off by a closed connection,
a page of another origin, a request for another host, cross-site requests for the dynamic
endpoints, more trace downloads at once than are written, connections that never finish
their request, a churn of refused connections, bad downloads and methods, more tabs than the
server takes. After
each, the server must still run and serve a new tab; at the end Ctrl-C (SIGINT) must stop it
cleanly.

usage: socket_check.py CORVANE_WEB
"""
import base64
import http.client as http_client
import os
import signal
import socket
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_server_process import WebServerProcess  # noqa: E402

TEXT, BINARY, CONTINUATION, CLOSE, PING = 0x1, 0x2, 0x0, 0x8, 0x9


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Socket:
    """A WebSocket client that can also send what no browser would."""

    def __init__(self, port, origin=None, host=None, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        host = host or f"127.0.0.1:{port}"
        lines = [f"GET /panel HTTP/1.1", f"Host: {host}", "Upgrade: websocket",
                 "Connection: Upgrade", f"Sec-WebSocket-Key: {key}", "Sec-WebSocket-Version: 13"]
        if origin:
            lines.append(f"Origin: {origin}")
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        self.buffer = b""
        head = self._until(b"\r\n\r\n")
        self.status = int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/") else 0

    def _until(self, marker):
        while marker not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                head, self.buffer = self.buffer, b""
                return head
            self.buffer += chunk
        head, _, self.buffer = self.buffer.partition(marker)
        return head

    def _exactly(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(max(65536, n - len(self.buffer)))
            if not chunk:
                raise EOFError("connection closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def frame(self, opcode, payload, fin=True, declared=None, rsv=0, masked=True):
        """Sends one frame, masked unless told; `declared` claims another length than the
        payload's, `rsv` sets the reserved bits."""
        length = len(payload) if declared is None else declared
        head = bytes([(0x80 if fin else 0) | rsv << 4 | opcode])
        mask_bit = 0x80 if masked else 0
        if length < 126:
            head += bytes([mask_bit | length])
        elif length < 1 << 16:
            head += bytes([mask_bit | 126]) + struct.pack(">H", length)
        else:
            head += bytes([mask_bit | 127]) + struct.pack(">Q", length)
        if not masked:
            self.sock.sendall(head + payload)
            return
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def send(self, text):
        self.frame(TEXT, text.encode() if isinstance(text, str) else text)

    def receive(self):
        """The next message as (opcode, payload); control frames included."""
        b0, b1 = self._exactly(2)
        length = b1 & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._exactly(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._exactly(8))[0]
        return b0 & 0x0F, self._exactly(length)

    def wait_for(self, wanted, what, timeout=10):
        """Reads until a message satisfies `wanted(opcode, payload)`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            opcode, payload = self.receive()
            if wanted(opcode, payload):
                return opcode, payload
        raise Failure(f"no {what} in {timeout} s")

    def close_code(self, timeout=10):
        """Reads until the server's close frame; its code, or None if it just hung up."""
        deadline = time.monotonic() + timeout
        try:
            while time.monotonic() < deadline:
                opcode, payload = self.receive()
                if opcode == CLOSE:
                    return struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else None
        except (EOFError, ConnectionError, socket.timeout):
            return None
        raise Failure("the server neither closed nor answered")

    def close(self):
        self.sock.close()


def is_status(opcode, payload):
    return opcode == TEXT and payload.startswith(b'{"type":"status"')


def is_error(opcode, payload):
    return opcode == TEXT and payload.startswith(b'{"type":"error"')


def serves_a_new_tab(server):
    expect(server.alive(), f"the server died\n{server.log_text()}")
    tab = Socket(server.port)
    expect(tab.status == 101, f"a new tab was refused: HTTP {tab.status}")
    tab.wait_for(lambda o, p: o == BINARY and len(p) == 1 + 132 * 132 * 3, "display frame")
    tab.wait_for(is_status, "status")
    tab.close()


def check_refused_commands(server):
    tab = Socket(server.port)
    tab.frame(BINARY, b"\x01\x02\x03")
    tab.wait_for(is_error, "an error for a binary message")
    for text in ["hello", "press", "press nobody", "press up down", "probe 1e300", "probe nan",
                 "probe 0x10", "mclk 99999", "pace -1", "power maybe", "", " press up",
                 "press  up", b"\x00\xff\xfe", "probe 5\n", "x" * 1000]:
        tab.send(text)
        tab.wait_for(is_error, f"an error for {text!r}")
    # Still a working tab: a good command goes through.
    tab.send("pace 2")
    tab.wait_for(lambda o, p: is_status(o, p) and b'"speed":2,' in p, "the pace taken")
    tab.send("pace 1")
    tab.close()


def check_oversized(server):
    tab = Socket(server.port)
    tab.send("press " + "u" * 5000)
    expect(tab.close_code() == 1009, "an oversized message is not closed with 1009")
    tab.close()
    tab = Socket(server.port)
    for _ in range(3):
        tab.frame(TEXT if _ == 0 else CONTINUATION, b"y" * 600, fin=False)
    expect(tab.close_code() == 1009, "an oversized fragmented message is not closed with 1009")
    tab.close()


def check_bad_framing(server):
    tab = Socket(server.port)
    tab.frame(CONTINUATION, b"nothing to continue")
    expect(tab.close_code() == 1002, "a stray continuation is not closed with 1002")
    tab.close()
    tab = Socket(server.port)
    tab.frame(TEXT, b"pre", fin=False)
    tab.frame(TEXT, b"ss up")
    expect(tab.close_code() == 1002, "a message inside a message is not closed with 1002")
    tab.close()
    # Fragments that make a good command are one command.
    tab = Socket(server.port)
    tab.frame(TEXT, b"pace ", fin=False)
    tab.frame(CONTINUATION, b"1.5")
    tab.wait_for(lambda o, p: is_status(o, p) and b'"speed":1.5,' in p, "the fragmented pace")
    tab.send("pace 1")
    tab.close()


def check_rfc_framing(server):
    # A header that declares more than a panel message may be: closed at once, before any
    # of the payload comes (the client sends none).
    for declared in (1025, 1 << 30, 0x7FFF0000):
        tab = Socket(server.port, timeout=5)
        tab.frame(TEXT, b"", declared=declared)
        expect(tab.close_code(timeout=5) == 1009, f"a frame declaring {declared} bytes")
        tab.close()
    # What the RFC says must fail the connection.
    for what, send in [("RSV1", lambda t: t.frame(TEXT, b"pace 1", rsv=4)),
                       ("RSV2 and RSV3", lambda t: t.frame(TEXT, b"pace 1", rsv=3)),
                       ("opcode 3", lambda t: t.frame(3, b"pace 1")),
                       ("opcode 0xB", lambda t: t.frame(0xB, b"")),
                       ("an unmasked frame", lambda t: t.frame(TEXT, b"pace 1", masked=False)),
                       ("a ping of 126 bytes", lambda t: t.frame(PING, b"p" * 126)),
                       ("a fragmented ping", lambda t: t.frame(PING, b"p", fin=False))]:
        tab = Socket(server.port, timeout=5)
        send(tab)
        expect(tab.close_code(timeout=5) == 1002, f"{what} is not failed with 1002")
        tab.close()
    # A ping between the fragments of a message is answered, and the message still counts.
    tab = Socket(server.port)
    tab.frame(TEXT, b"pace ", fin=False)
    tab.frame(PING, b"still there?")
    tab.wait_for(lambda o, p: o == 0xA and p == b"still there?", "the pong")
    tab.frame(CONTINUATION, b"1.5")
    tab.wait_for(lambda o, p: is_status(o, p) and b'"speed":1.5,' in p, "the pace")
    tab.send("pace 1")
    tab.close()


def check_flood(server):
    tab = Socket(server.port)
    burst = b"".join(_masked(TEXT, b"probe off") for _ in range(5000))
    try:
        tab.sock.sendall(burst)
    except (BrokenPipeError, ConnectionResetError):
        pass
    expect(tab.close_code() == 1008, "a flood is not cut off with 1008")
    tab.close()


def _masked(opcode, payload):
    mask = b"\x00\x00\x00\x00"
    return bytes([0x80 | opcode, 0x80 | len(payload)]) + mask + payload


def check_cut_off(server):
    # A frame that promises more than comes, then the tab goes away mid-message.
    for declared in (200, 100000, 1 << 40):
        tab = Socket(server.port)
        tab.frame(TEXT, b"press up", declared=declared)
        tab.close()
    # Half a frame header.
    tab = Socket(server.port)
    tab.sock.sendall(b"\x81")
    tab.close()
    # A tab that holds a button and goes away lets go of it.
    tab = Socket(server.port)
    tab.send("press up")
    tab.wait_for(lambda o, p: is_status(o, p) and b'"held":["up"]' in p, "up held")
    tab.close()
    watcher = Socket(server.port)
    watcher.wait_for(lambda o, p: is_status(o, p) and b'"held":[]' in p,
                     "the closed tab's button let go")
    watcher.close()


def check_strangers(server):
    page = Socket(server.port, origin="http://evil.example")
    expect(page.status != 101, "a socket from another origin was accepted")
    page.close()
    own = Socket(server.port, origin=f"http://127.0.0.1:{server.port}")
    expect(own.status == 101, f"a socket from the panel's own origin was refused: {own.status}")
    own.close()
    rebound = Socket(server.port, host=f"evil.example:{server.port}",
                     origin=f"http://evil.example:{server.port}")
    expect(rebound.status == 403, f"a request for another host got HTTP {rebound.status}")
    rebound.close()


def http(server, method, path, headers=None, timeout=20):
    """(status, headers, body) of one request."""
    connection = http_client.HTTPConnection("127.0.0.1", server.port, timeout=timeout)
    connection.request(method, path, headers=headers or {})
    response = connection.getresponse()
    result = response.status, dict(response.getheaders()), response.read()
    connection.close()
    return result


def check_http(server):
    status, headers, body = http(server, "GET", "/display.png")
    expect(status == 200 and body.startswith(b"\x89PNG\r\n\x1a\n"), f"/display.png: {status}")
    status, headers, body = http(server, "GET", "/trace.vcd?seconds=0.5&signals=all")
    expect(status == 200, f"/trace.vcd: {status} {body[:80]!r}")
    expect(body.startswith(b"$version") and b"$enddefinitions $end" in body and
           b" lcd_clk $end" in body and b"$dumpvars" in body, "/trace.vcd is not a whole dump")
    status, _, body = http(server, "GET", "/trace.vcd")
    expect(status == 200 and b" lcd_clk $end" not in body and b" dds_mosi $end" in body,
           "/trace.vcd without signals is not the AD9833 link and P1.2")
    for path in ["/trace.vcd?seconds=0", "/trace.vcd?seconds=11", "/trace.vcd?seconds=nan",
                 "/trace.vcd?seconds=" + "9" * 100, "/trace.vcd?signals=nothing"]:
        status, _, _ = http(server, "GET", path)
        expect(status == 400, f"{path}: {status}, not 400")
    for method in ["POST", "PUT", "DELETE"]:
        status, _, _ = http(server, method, "/index.html")
        expect(status == 405, f"{method}: {status}, not 405")
    status, _, _ = http(server, "GET", "/../../../../etc/passwd")
    expect(status in (400, 403, 404), f"a path out of the page's directory: {status}")
    status, headers, _ = http(server, "GET", "/")
    expect(status == 200 and "Access-Control-Allow-Origin" not in headers,
           "the page is served to other origins' scripts")


def check_cross_site(server):
    for path in ["/trace.vcd?seconds=0.1", "/display.png"]:
        for headers in [{"Sec-Fetch-Site": "cross-site"}, {"Sec-Fetch-Site": "same-site"},
                        {"Origin": "http://evil.example"},
                        {"Sec-Fetch-Site": "same-origin", "Origin": "http://localhost:1"}]:
            status, _, _ = http(server, "GET", path, headers)
            expect(status == 403, f"{path} with {headers}: {status}, not 403")
        for headers in [{"Sec-Fetch-Site": "same-origin"}, {"Sec-Fetch-Site": "none"}, {}]:
            status, _, _ = http(server, "GET", path, headers)
            expect(status == 200, f"{path} with {headers}: {status}, not 200")
    # The page's own files are for anyone who asks.
    status, _, _ = http(server, "GET", "/", {"Sec-Fetch-Site": "cross-site"})
    expect(status == 200, f"the page itself: {status}")


def _start_download(server, path):
    """A request whose answer is not read: the server's job waits on a full socket."""
    sock = socket.create_connection(("127.0.0.1", server.port), timeout=20)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n\r\n".encode())
    head = b""
    while b"\r\n" not in head:
        head += sock.recv(1)
    return sock, int(head.split(b" ", 2)[1])


def check_trace_jobs(server):
    path = "/trace.vcd?seconds=10&signals=all"
    jobs = [_start_download(server, path) for _ in range(2)]
    expect(all(status == 200 for _, status in jobs), f"two traces at once: {jobs}")
    status, headers, body = http(server, "GET", path)
    expect(status == 503 and "Retry-After" in headers and b"ask again" in body,
           f"a third trace at once: {status} {body[:80]!r}")
    for sock, _ in jobs:
        sock.close()
    deadline = time.monotonic() + 20
    while True:
        status, _, _ = http(server, "GET", "/trace.vcd?seconds=0.1")
        if status == 200 or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    expect(status == 200, f"a trace once the others are done: {status}")


def check_half_open(server):
    # Connections that never finish their request: more than the old pool of 32 threads.
    idle = []
    for _ in range(64):
        sock = socket.create_connection(("127.0.0.1", server.port), timeout=20)
        sock.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n".encode())
        idle.append(sock)
    # A new client is served at once, not after the request timeout of the idle ones.
    status, _, _ = http(server, "GET", "/index.html", timeout=2)
    expect(status == 200, f"the page beside half-open connections: {status}")
    serves_a_new_tab(server)
    for sock in idle:
        sock.close()


def check_log_churn(server):
    before = len(server.log)
    for _ in range(300):
        status, _, _ = http(server, "GET", "/", {"Host": "evil.example"})
        expect(status == 403, f"a request for another host: {status}")
    time.sleep(1.1)
    http(server, "GET", "/", {"Host": "evil.example"})  # the next second's first line
    time.sleep(0.2)
    lines = server.log[before:]
    refused = [l for l in lines if "refused a request for host" in l]
    expect(len(refused) < 100, f"{len(refused)} log lines for 300 refused requests")
    expect(any("more log lines left out" in l for l in lines),
           "the lines left out are not summed up\n" + "".join(lines[-5:]))


def check_too_many_tabs(server):
    tabs = [Socket(server.port) for _ in range(16)]
    expect(all(t.status == 101 for t in tabs), "16 tabs are not all taken")
    extra = Socket(server.port)
    expect(extra.status != 101, "a 17th tab was taken")
    extra.close()
    for t in tabs:
        t.close()


def main():
    web = sys.argv[1]
    checks = [check_refused_commands, check_oversized, check_bad_framing, check_rfc_framing,
              check_flood,
              check_cut_off, check_strangers, check_http, check_cross_site, check_trace_jobs,
              check_half_open, check_log_churn, check_too_many_tabs]
    with tempfile.TemporaryDirectory() as state_home:
        server = WebServerProcess(web, state_home, ["--fresh", "--speed", "5"])
        try:
            serves_a_new_tab(server)
            for check in checks:
                started = time.monotonic()
                check(server)
                # The tabs closed just now may take a moment to leave.
                time.sleep(0.2)
                serves_a_new_tab(server)
                print(f"ok: {check.__name__[6:].replace('_', ' ')} "
                      f"({time.monotonic() - started:.1f} s)")
            log = server.log_text()
            for line in ["refused a binary message", "refused 'hello': unknown command",
                         "more refused in that second",
                         "closing the socket", "refused a cross-site request for /panel",
                         "refused a request for host"]:
                expect(line in "".join(server.log), f"the log lacks {line!r}\n{log}")
        except (Failure, OSError, EOFError) as failure:
            print(f"FAIL: {failure}\n--- server log ---\n{server.log_text()}")
            server.stop()
            return 1
        status = server.stop(signal.SIGINT)
        if status != 0:
            print(f"FAIL: SIGINT gave exit status {status}\n{server.log_text()}")
            return 1
        print("ok: Ctrl-C stops the server")
    return 0


if __name__ == "__main__":
    sys.exit(main())
