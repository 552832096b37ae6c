"""Starts corvane-web for a check: on a free port of the loopback address, with its state in a
directory of the check's own, and stops it with SIGTERM as a user's Ctrl-C would."""
import os
import signal
import subprocess
import threading
import time


class WebServerProcess:
    def __init__(self, binary, state_home, options=()):
        env = dict(os.environ, XDG_STATE_HOME=state_home)
        self.state_home = state_home
        self.process = subprocess.Popen([binary, "--port", "0", *options], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.log = []
        threading.Thread(target=self._collect, daemon=True).start()
        line = self.process.stdout.readline()
        marker = "the front panel is at "
        if marker not in line:
            self.process.kill()
            raise RuntimeError(f"corvane-web did not start: {line!r}\n{self.log_text()}")
        self.url = line.split(marker, 1)[1].strip()
        self.port = int(self.url.rstrip("/").rsplit(":", 1)[1])
        # Where the settings live, or why they are not kept.
        self.note = self.process.stdout.readline().strip()
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    def _collect(self):
        for line in self.process.stderr:
            self.log.append(line)

    def log_text(self):
        time.sleep(0.1)
        return "".join(self.log[-40:])

    def alive(self):
        return self.process.poll() is None

    def stop(self, how=signal.SIGTERM, timeout=30):
        """Sends `how`, then the exit status (None if it had to be killed)."""
        if self.process.poll() is not None:
            return self.process.returncode
        self.process.send_signal(how)
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None

    def settings_file(self, module="velisca"):
        return os.path.join(self.state_home, "corvane", f"flash-{module}.bin")
