"""A small WebDriver client for WebKitWebDriver, on the standard library only."""

import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Driver:
    """Starts WebKitWebDriver and one session that drives the given application binary."""

    def __init__(self, binary, args, log_path, timeout=60):
        self.port = free_port()
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], stdout=self.log, stderr=subprocess.STDOUT
        )
        self.base = f"http://127.0.0.1:{self.port}"
        self.session = None
        deadline = time.monotonic() + 20
        while True:
            try:
                self._request("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.1)
        capabilities = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": binary, "args": args},
                    "timeouts": {"script": timeout * 1000, "pageLoad": timeout * 1000},
                }
            }
        }
        answer = self._request("POST", "/session", capabilities, timeout=timeout)
        self.session = answer["sessionId"]

    def _request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method)
        request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                answer = json.load(response)
        except urllib.error.HTTPError as error:
            detail = error.read().decode(errors="replace")
            if '"message":""' in detail.replace(" ", "") and self.session:
                # The driver answers every call with an empty "unknown error" once its connection to
                # the program is gone: the program ended, or WebKit ended the session because the
                # page's process died. Which one is what the reader of a red run needs first.
                alive = bool(self._programs())
                detail += " (the driver lost the program: " + ("it is still running)" if alive else "it has ended)")
            raise WebDriverError(f"{method} {path}: {error.code} {detail}") from None
        return answer.get("value", answer)

    def command(self, method, path, body=None, timeout=30):
        return self._request(method, f"/session/{self.session}{path}", body, timeout)

    def execute(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=30):
        return self.command("POST", "/execute/async", {"script": script, "args": list(args)}, timeout)

    def type_into(self, selector, text):
        """Types the text into the first element under the selector, key by key as a user would."""
        found = self.command("POST", "/element", {"using": "css selector", "value": selector})
        element = next(iter(found.values()))
        self.command("POST", f"/element/{element}/value", {"text": text})

    def window_handles(self):
        return self.command("GET", "/window/handles")

    def current_window(self):
        return self.command("GET", "/window")

    def switch_to(self, handle):
        self.command("POST", "/window", {"handle": handle})

    def reload(self, ready, script="", *args, timeout=30):
        """Runs `script` (with `args`), reloads the page and waits until the reloaded page answers
        `ready`, a script expression. The page before the reload goes on until the new one replaces
        it and may answer `ready` meanwhile; only the new page, which has no mark, counts."""
        self.execute(script + "\nwindow.__before_reload = true; location.reload();", *args)
        return self.wait_for(f"return !window.__before_reload && ({ready})", timeout=timeout)

    def wait_for(self, script, timeout=20, interval=0.05):
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.execute(script)
            except WebDriverError as error:
                # A page that is reloading answers a script with "no such frame" until the new one is there.
                if "no such frame" not in str(error) or time.monotonic() > deadline:
                    raise
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                raise WebDriverError(f"timed out waiting for: {script}")
            time.sleep(interval)

    def close(self):
        # Ending the session ends the program the driver started, but the driver answers "no such
        # window" to some ends and then leaves the program running, orphaned, with its home still
        # claimed. So the program is remembered first and ended here if it is still there.
        programs = self._programs()
        try:
            if self.session:
                self._request("DELETE", f"/session/{self.session}", timeout=10)
        except Exception:
            pass
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        for pid, started in programs:
            end_program(pid, started)

    def program_pid(self):
        """The pid of the program this driver started, or None once it has ended. Only the driver's
        own child counts: other copies on the machine belong to other tests or users."""
        programs = self._programs()
        return programs[0][0] if programs else None

    def _programs(self):
        """The driver's children (the program it started), each with its start time."""
        children = []
        try:
            for task in os.listdir(f"/proc/{self.process.pid}/task"):
                with open(f"/proc/{self.process.pid}/task/{task}/children") as f:
                    children += [int(pid) for pid in f.read().split()]
        except OSError:
            pass
        return [(pid, start_time(pid)) for pid in children if start_time(pid)]


def start_time(pid):
    """When the process `pid` started (clock ticks since boot), or None once it has ended."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return None if fields[0] in ("Z", "X") else fields[19]


def ended(pid):
    """Whether the process `pid` has ended: gone, or a zombie its parent has not reaped yet."""
    return start_time(pid) is None


def end_program(pid, started, patience=20):
    """Asks the process to quit as the session's end does (SIGTERM); kills it if it has not after `patience` s.
    A pid whose start time has changed is another process now and is left alone."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if start_time(pid) != started:
            return
        try:
            os.kill(pid, sig)
        except OSError:
            return
        deadline = time.monotonic() + patience
        while start_time(pid) == started and time.monotonic() < deadline:
            time.sleep(0.05)
