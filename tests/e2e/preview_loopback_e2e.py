#!/usr/bin/env python3
"""End-to-end test of the Preview tab's Browser mode in the real window with a real server on each
loopback address: a page served on 127.0.0.1, on [::1] and as localhost, typed into the address bar,
shows in the live frame with its colour, and none of them is handed to the system browser.
Screenshots go to the output folder.

Usage: preview_loopback_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import http.server
import os
import socket
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import app_wrapper, check, report, set_input, shot, wait_until  # noqa: E402
from preview_pane_e2e import colour_pixels  # noqa: E402
from road import click, read_when, road, start_task  # noqa: E402

COLOURS = {"127.0.0.1": (200, 60, 40), "[::1]": (40, 60, 200), "localhost": (200, 160, 20)}


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def serve(host, colour):
    """A page of one colour on a free port of `host`; answers the server and its address."""
    family = socket.AF_INET6 if host.startswith("[") else socket.AF_INET
    page = ("<!doctype html><html><body style='margin:0;height:100vh;background:rgb(%d,%d,%d)'>"
            "<h1>served on %s</h1></body></html>" % (*colour, host)).encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("content-type", "text/html; charset=utf-8")
            self.send_header("content-length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    Server.address_family = family
    server = Server((host.strip("[]"), 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1]


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    logs = tempfile.mkdtemp(prefix="ostley-loopback-log-")
    stderr_log = os.path.join(logs, "app-stderr.log")
    wrapper = app_wrapper(binary, logs, stderr_log)
    servers = []
    with road(wrapper, os.path.join(out_dir, "loopback-webdriver.log"), "ostley-loopback-e2e-", {"perm": "auto", "safeCopy": False},
              (out_dir, "loopback-failure.png")) as session:
        driver = session.driver
        task_id = start_task(driver, "@stand-in finish")
        check(bool(task_id), "the task starts")
        driver.wait_for("return Boolean(document.querySelector('#tv-tab-preview'))", timeout=30)
        driver.execute("document.querySelector('#tv-tab-preview').click()")
        driver.wait_for("return [...document.querySelectorAll('.pmode')].some(b => b.textContent === 'Browser')", timeout=15)
        check(click(driver, ".pmode", "Browser"), "the Browser mode is chosen")
        for host, colour in COLOURS.items():
            server, port = serve("127.0.0.1" if host == "localhost" else host, colour)
            servers.append(server)
            url = f"http://{host}:{port}/"
            driver.wait_for("return document.querySelector('.pv-address')", timeout=10)
            set_input(driver, ".pv-address", url)
            check(click(driver, ".preview-browser-bar button", "Go"), f"Go is pressed for {url}")
            shown = driver.execute("return document.querySelector('.pv-address').value")
            check(shown == url, f"the address bar keeps the address typed (got {shown!r})")
            name = "loopback-" + host.strip("[]").replace(":", "") + ".png"
            painted = wait_until(lambda: colour_pixels(shot(out_dir, name), colour) > 50_000, timeout=15, interval=1)
            check(painted, f"the frame shows the page served on {host} ({os.path.join(out_dir, name)})")
        said = open(stderr_log).read() if os.path.exists(stderr_log) else ""
        handed = [line for line in said.splitlines() if "[nav-guard]" in line]
        check(handed == [], f"no loopback address went to the system browser (got {handed!r})")
    for server in servers:
        server.shutdown()
    return report()


if __name__ == "__main__":
    sys.exit(main())
