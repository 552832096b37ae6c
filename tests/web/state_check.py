#!/usr/bin/env python3
"""The web panel and its settings file, as the terminal panel treats it: a refused file stops
the start with exit status 2 and one line that names it; a save that fails shows in the
status as settings not kept, with the reason, until a save succeeds again.

usage: state_check.py CORVANE_WEB
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from socket_check import Failure, Socket, expect, is_status  # noqa: E402
from web_server_process import WebServerProcess  # noqa: E402


def check_refused_file(web, state_home):
    os.makedirs(os.path.join(state_home, "corvane", "flash-velisca.bin"))
    result = subprocess.run([web, "--port", "0"], env=dict(os.environ, XDG_STATE_HOME=state_home),
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    expect(result.returncode == 2, f"a refused settings file gave exit status {result.returncode}"
                                   f"\n{result.stdout}{result.stderr}")
    expect("the front panel is at" not in result.stdout, "the panel was served all the same")
    lines = result.stderr.strip().splitlines()
    expect(len(lines) == 1 and "flash-velisca.bin" in lines[0],
           f"not one line that names the file: {result.stderr!r}")


def check_failed_save(web, state_home):
    server = WebServerProcess(web, state_home, ["--speed", "5"])
    try:
        # A directory where the settings file goes: every save from now on fails. The
        # firmware counts its power-up in the Flash/EE within its first seconds, which is a
        # change to save.
        os.makedirs(server.settings_file())
        tab = Socket(server.port)
        _, payload = tab.wait_for(lambda o, p: is_status(o, p) and b'"state_kept":false' in p,
                                  "a status that says the settings are not kept", timeout=30)
        expect(b"flash-velisca.bin" in payload and b"settings kept in" not in payload,
               f"the status does not say why: {payload[:300]!r}")
        tab.close()
    finally:
        status = server.stop()
    expect(status == 1, f"a run whose last save failed ended with {status}, not 1")


def main():
    web = sys.argv[1]
    try:
        for check in (check_refused_file, check_failed_save):
            with tempfile.TemporaryDirectory() as state_home:
                check(web, state_home)
            print(f"ok: {check.__name__[6:].replace('_', ' ')}")
    except (Failure, OSError, EOFError) as failure:
        print(f"FAIL: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
