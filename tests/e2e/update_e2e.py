#!/usr/bin/env python3
"""End-to-end test of the update control, the update gate and what's new in the real window, over
the real back end: the notes of the running version shown once after an update (from the back
end's notes file) and again from Help; the download gate for a version below the service's floor
(from the back end's floor file), its download opened through the system opener, and the control
in the sidebar's foot without it. Then the program as `cmake --install` lays it out, against a
loopback stand-in of the update service signing with the test's own key: a newer release offered,
downloaded with its progress shown, installed into a version folder of its own and started in
place of the running one. Screenshots of each step go to the output folder.

Usage: update_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import base64
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import app_wrapper, call, check, report, set_input, shot, start_keyring, stop_process, temp_home, wait_until  # noqa: E402
from road import click, page_text, show_failure  # noqa: E402
from signin_e2e import install_browser, opened_urls  # noqa: E402
from webdriver import Driver  # noqa: E402

KEY = "vmr_updatetest0123456789abcdef"
RUNNING = "0.1.60"
NOTES = {"version": RUNNING, "bullets": ["Tasks resume where they stopped after a restart (ADR-12)",
                                         "See PR #42 for the faster project list",
                                         "Safe copies are cleaned up sooner (CW-88, smaller disk use)"]}
SHOWN_NOTES = ["Tasks resume where they stopped after a restart", "for the faster project list",
               "Safe copies are cleaned up sooner (smaller disk use)"]

def state_folder(home):
    folder = os.path.join(home, ".nestrel", "ostley")
    os.makedirs(folder, exist_ok=True)
    return folder


def write_json(path, value):
    with open(path, "w") as f:
        json.dump(value, f)


def reload(driver, last_seen=None):
    driver.reload("Boolean(document.querySelector('.sidebar .nav-update button, .update-required'))", """
      if (arguments[0] === null) localStorage.removeItem('vemra.lastSeenVersion');
      else localStorage.setItem('vemra.lastSeenVersion', arguments[0]);
      location.hash = '#/';""", last_seen)


def dialog_title(driver):
    return driver.execute("return document.querySelector('#whats-new-title')?.textContent ?? null")


def dialog_bullets(driver):
    return driver.execute("return [...document.querySelectorAll('.whats-new-list li')].map(li => li.textContent)")


def gate_text(driver):
    return driver.execute("return document.querySelector('.update-required')?.innerText ?? null")


def root_inert(driver):
    return driver.execute("const r = document.getElementById('root'); return [r.hasAttribute('inert'), r.getAttribute('aria-hidden')]")


def focused_text(driver):
    return driver.execute("return document.activeElement?.textContent ?? ''")


def whats_new(driver, out_dir, home):
    write_json(os.path.join(state_folder(home), "whats-new.json"), {"notes": [NOTES]})
    # A first start shows nothing and remembers the running version.
    reload(driver, None)
    time.sleep(1.5)
    check(dialog_title(driver) is None, "a first start shows no release notes")
    seen = driver.execute("return localStorage.getItem('vemra.lastSeenVersion')")
    check(seen == RUNNING, f"the running version is remembered ({seen!r})")

    # The start after an update shows the new version's notes once, cleaned of their references.
    reload(driver, "0.1.59")
    title = driver.wait_for("return document.querySelector('#whats-new-title')?.textContent", timeout=20)
    check(title == "Updated to v0.1.60: what’s new", f"after an update the notes show ({title!r})")
    bullets = dialog_bullets(driver)
    check(bullets == SHOWN_NOTES, f"the notes read as plain sentences ({bullets})")
    check(focused_text(driver) == "Close", "Close has the focus")
    shot(out_dir, "whats-new-after-update.png")
    click(driver, ".whats-new-dialog button", "Close")
    check(wait_until(lambda: dialog_title(driver) is None, timeout=5), "Close closes the notes")
    reload(driver, driver.execute("return localStorage.getItem('vemra.lastSeenVersion')"))
    time.sleep(1.5)
    check(dialog_title(driver) is None, "the next start does not show them again")

    # Help shows them again on request.
    driver.execute("location.hash = '#/help'")
    driver.wait_for("return Boolean(document.querySelector('#whats-new .whats-new-help'))", timeout=20)
    driver.execute("document.querySelector('#whats-new').scrollIntoView({block: 'center'})")
    help_text = driver.execute("return document.querySelector('#whats-new').innerText")
    check("What’s new" in help_text and "What changed in this version of Ostley." in help_text, "Help has the what's-new section")
    click(driver, "#whats-new button", "What’s new in this version")
    title = driver.wait_for("return document.querySelector('#whats-new-title')?.textContent", timeout=20)
    check(title == "What’s new in v0.1.60", f"Help shows the running version's notes ({title!r})")
    shot(out_dir, "whats-new-from-help.png")
    click(driver, ".whats-new-dialog button", "Close")


def gate(driver, out_dir, home, opened):
    # The back end's floor file says the service no longer supports the running version.
    floor = os.path.join(state_folder(home), "floor.json")
    write_json(floor, {"last_check": int(time.time()), "floor": "0.1.99"})
    reload(driver, RUNNING)
    driver.wait_for("return Boolean(document.querySelector('.update-required'))", timeout=30)
    text = gate_text(driver)
    check("Update required" in text and "This version of Ostley is below the minimum supported version 0.1.99. Download the latest Ostley "
          "to keep working — your projects and settings are kept." in text, f"the download gate names the floor ({text!r})")
    check(focused_text(driver) == "Download Ostley", "Download Ostley has the focus")
    check(root_inert(driver) == [True, "true"], "the page under the gate is inert and hidden")
    shot(out_dir, "gate-download.png")
    click(driver, ".update-required button", "Download Ostley")
    urls = wait_until(lambda: opened_urls(opened), timeout=10)
    check(urls == ["https://vemra.dev/downloads/linux"], f"the maker's Linux download page goes to the system opener ({urls})")

    os.remove(floor)


def control(driver, out_dir):
    reload(driver, RUNNING)
    label = driver.wait_for("const b = document.querySelector('.sidebar .nav-update button'); return b && !b.disabled && b.textContent", timeout=30)
    check(label in ("Check for updates", "✓ Up to date"), f"the sidebar's foot offers a check ({label!r})")
    check(root_inert(driver) == [False, None], "without a gate the page takes input")
    shot(out_dir, "update-control.png")


def layout(driver, out_dir):
    """The Layout card on the Settings page switches to the classic layout, whose navigation holds
    the update control, and the classic settings' card switches back."""
    driver.execute("localStorage.setItem('nestrel-ostley-onboarded', '1'); location.hash = '#/settings'")
    driver.wait_for("return Boolean(document.querySelector('.settings-v2 [data-card=layout] input'))", timeout=30)
    set_input(driver, ".settings-search", "classic")
    shown = driver.wait_for("""
      const cards = [...document.querySelectorAll('.settings-slot')].filter(s => !s.closest('[hidden]')).map(s => s.dataset.card);
      return cards.length === 1 && cards;""", timeout=10)
    check(shown == ["layout"], f"a search for classic finds the Layout card ({shown})")
    card = driver.execute("return document.querySelector('[data-card=layout]').innerText")
    check("Use classic layout" in card and "Your projects, tasks and settings are the same in both." in card, f"the card says what it does ({card!r})")
    shot(out_dir, "settings-layout-card.png")
    driver.execute("document.querySelector('[data-card=layout] input').click()")
    # The control checks as it appears; while it checks its button is busy and says so.
    label = driver.wait_for("const b = document.querySelector('.classic-shell .classic-nav .nav-update button'); return b && !b.disabled && b.textContent",
                            timeout=30)
    check(label in ("Check for updates", "✓ Up to date"), f"the classic navigation holds the update control ({label!r})")
    shot(out_dir, "classic-update-control.png")
    driver.execute("[...document.querySelectorAll('.classic-nav-item')].find(b => b.textContent.endsWith('Settings')).click()")
    driver.wait_for("return document.querySelector('.classic-settings .settings-layout input')?.checked === true", timeout=20)
    driver.execute("document.querySelector('.classic-settings .settings-layout input').click()")
    check(bool(driver.wait_for("return Boolean(document.querySelector('.v2-shell .sidebar .nav-update'))", timeout=30)),
          "the classic settings' card switches back to the current layout")
    mode = driver.execute("return localStorage.getItem('nestrel-ostley-ui')")
    check(mode == "v2", f"and the choice is kept ({mode!r})")


NEWER = "0.1.61"


class ReleaseKey:
    """An Ed25519 key pair of the test's own (OpenSSL), with minisign's public key and signatures."""

    def __init__(self, folder):
        self.folder = folder
        self.pem = os.path.join(folder, "release-key.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", self.pem], check=True, capture_output=True)
        der = subprocess.run(["openssl", "pkey", "-in", self.pem, "-pubout", "-outform", "DER"], check=True, capture_output=True).stdout
        self.key_id = os.urandom(8)
        key_line = base64.b64encode(b"Ed" + self.key_id + der[-32:]).decode()
        self.configured = base64.b64encode(f"untrusted comment: minisign public key of the window test\n{key_line}\n".encode()).decode()

    def sign(self, message):
        path = os.path.join(self.folder, "to-sign")
        with open(path, "wb") as f:
            f.write(message)
        return subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", self.pem, "-in", path], check=True, capture_output=True).stdout

    def minisig(self, data, comment):
        signature = self.sign(hashlib.blake2b(data).digest())
        whole = self.sign(signature + comment.encode())
        return (f"untrusted comment: signature from the window test's key\n{base64.b64encode(b'ED' + self.key_id + signature).decode()}\n"
                f"trusted comment: {comment}\n{base64.b64encode(whole).decode()}\n")


def release_archive(started_mark):
    """The newer release: a `vemra-ostley` that notes how it was started, and a few megabytes of
    data for the download's progress to show."""
    script = f'''#!/bin/sh\nprintf 'started %s restarted-from=%s\\n' "$*" "$OSTLEY_RESTARTED_FROM" >> '{started_mark}'\n'''.encode()
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz") as tar:
        for name, data, mode in (("vemra-ostley", script, 0o755), ("web-process/padding.bin", os.urandom(3 * 1024 * 1024), 0o644)):
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), mode
            tar.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


class UpdateService:
    """A loopback stand-in of the update service: the release record for the running version and
    the release's archive, sent in slices so the download takes a few seconds."""

    def __init__(self, key):
        self.key = key
        self.requests = []
        self.record = None
        self.archive = b""
        service = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                service.requests.append(self.path)
                path = urllib.parse.urlsplit(self.path).path
                if path == "/ostley/latest.json" and service.record is not None:
                    body = json.dumps(service.record).encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                elif path == "/ostley/vemra-ostley-linux.tar.gz":
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(service.archive)))
                    self.end_headers()
                    for at in range(0, len(service.archive), 64 * 1024):
                        self.wfile.write(service.archive[at:at + 64 * 1024])
                        time.sleep(0.08)
                else:
                    self.send_response(204)
                    self.send_header("Content-Length", "0")
                    self.end_headers()

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.endpoint = self.base + "/ostley/latest.json?target={{target}}&arch={{arch}}&current_version={{current_version}}"

    def offer(self, version, archive):
        """The record of `version`, whose archive is `archive`, signed with the test's key."""
        self.archive = archive
        signature = self.key.minisig(archive, "timestamp:1797517508\tfile:vemra-ostley-linux.tar.gz")
        self.record = {"version": version, "notes": "Faster start", "pub_date": "2026-12-01T00:00:00Z",
                       "url": self.base + "/ostley/vemra-ostley-linux.tar.gz", "signature": signature, "size": len(archive)}


def install_program(binary, prefix):
    """The program as `cmake --install` lays it out under `prefix`, from the build folder of `binary`."""
    done = subprocess.run(["cmake", "--install", os.path.dirname(binary), "--prefix", prefix], capture_output=True, text=True)
    if done.returncode != 0:
        # A full disk is the usual cause on a shared machine, and cmake may not get to say so.
        free = shutil.disk_usage(prefix if os.path.isdir(prefix) else os.path.dirname(prefix)).free
        sys.exit(f"cmake --install failed ({done.returncode}) with {free // 2**20} MiB free:\n{done.stdout}{done.stderr}")
    root = os.path.join(prefix, "lib", "vemra-ostley")
    check(os.readlink(os.path.join(root, "current")) == RUNNING, "the install names its version as current")
    check(os.path.realpath(os.path.join(prefix, "bin", "vemra-ostley")) == os.path.join(root, RUNNING, "vemra-ostley"),
          "bin/vemra-ostley starts the current version")
    check(os.path.isfile(os.path.join(root, RUNNING, "web-process", "libostley_web_process.so")), "the web-process module lies beside it")
    entry = os.path.join(prefix, "share", "applications", "ai.nestrel.ostley.desktop")
    check(os.path.isfile(entry) and f"Exec={prefix}/bin/vemra-ostley" in open(entry).read(), "a desktop entry starts it")
    check(os.path.isfile(os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", "ai.nestrel.ostley.svg")), "with its icon")
    return root


def installed_update(binary, out_dir, home, service):
    """The installed program offered a newer release installs it with progress, then starts it."""
    prefix = os.path.join(home, ".local")
    root = install_program(binary, prefix)
    started_mark = os.path.join(home, "new-version-started.txt")
    service.offer(NEWER, release_archive(started_mark))
    wrapper = app_wrapper(os.path.join(prefix, "bin", "vemra-ostley"), home, os.path.join(home, "installed-stderr.log"))
    driver = Driver(wrapper, ["--automation"], os.path.join(out_dir, "update-installed-webdriver.log"))
    try:
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})
        reload(driver, RUNNING)
        offered = driver.wait_for("return document.querySelector('.sidebar .nav-update-version')?.textContent", timeout=30)
        check(offered == f"v{NEWER} available", f"the sidebar offers the newer release ({offered!r})")
        asked = [r for r in service.requests if r.startswith("/ostley/latest.json")]
        check(bool(asked) and asked[-1].endswith(f"?target=linux&arch={os.uname().machine}&current_version={RUNNING}"),
              f"the check names the platform, the architecture and the running version ({asked[-1:]})")
        shot(out_dir, "update-offered.png")
        click(driver, ".nav-update-offer button", "Update")
        share = driver.wait_for("""
          const bar = document.querySelector('.nav-update-progress progress');
          return bar && bar.value > 0.05 && bar.value < 0.95 && bar.value""", timeout=30)
        check(bool(share), f"the download's progress shows ({share})")
        label = driver.execute("return document.querySelector('.nav-update-button')?.textContent")
        check(label == "Installing…", f"the control says it installs ({label!r})")
        shot(out_dir, "update-downloading.png")
        started = wait_until(lambda: os.path.exists(started_mark) and open(started_mark).read(), timeout=60)
        check(bool(started) and "--automation" in started and "restarted-from=" in started and "restarted-from=\n" not in started,
              f"the new version is started in place of the running one, with its arguments ({started!r})")
    finally:
        driver.close()
    check(os.readlink(os.path.join(root, "current")) == NEWER, "the install's current version is the new one")
    check(os.path.isfile(os.path.join(root, NEWER, "web-process", "padding.bin")), "the release is unpacked into its own folder")
    check(os.path.isfile(os.path.join(root, RUNNING, "vemra-ostley")), "the version that ran stays beside it")


def programs_of(home):
    """The running copies of the program whose home is `home`."""
    mine = b"\0HOME=" + os.fsencode(home) + b"\0"
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm", "rb") as comm, open(f"/proc/{pid}/environ", "rb") as environ:
                if comm.read().strip() == b"vemra-ostley" and mine in b"\0" + environ.read():
                    found.append(int(pid))
        except OSError:
            continue
    return found


def describe_programs(pids, log):
    """What a copy that did not end was doing: each thread's stack, and the end of what it said."""
    for pid in pids:
        print(f"---- program {pid} did not end; its threads:", flush=True)
        subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 20"], stdin=subprocess.DEVNULL)
    if os.path.exists(log):
        print("---- the end of its standard error:\n" + open(log, errors="replace").read()[-4000:], flush=True)


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("ostley-update-e2e-", runtime_dir=True)
    wrapper = app_wrapper(binary, home, os.path.join(home, "app-stderr.log"))
    opened = install_browser(home)
    keyring = start_keyring()
    # The program's updater asks the stand-in service, with the test's own release key.
    service = UpdateService(ReleaseKey(home))
    os.environ["OSTLEY_TEST_UPDATE_ENDPOINT"] = service.endpoint
    os.environ["OSTLEY_TEST_UPDATE_PUBLIC_KEY"] = service.key.configured
    driver = None
    try:
        driver = Driver(wrapper, ["--automation"], os.path.join(out_dir, "update-webdriver.log"))
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})
        driver.wait_for("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0", timeout=30)
        stored = call(driver, "save_credentials", {"key": KEY, "url": "http://127.0.0.1:9/"})
        check(stored["ok"], f"a key is stored ({stored})")
        driver.execute("localStorage.setItem('nestrel-ostley.v2', JSON.stringify({welcomeSeen: true}))")
        whats_new(driver, out_dir, home)
        gate(driver, out_dir, home, opened)
        control(driver, out_dir)
        layout(driver, out_dir)
        driver.close()
        driver = None
        # A start while the last copy is still ending hands its launch to that copy and ends itself,
        # so the installed program starts only once the built one has gone. Only a copy of this
        # test's home counts: other copies on the machine are other users of the program.
        ended = bool(wait_until(lambda: not programs_of(home), timeout=30))
        if not ended:
            describe_programs(programs_of(home), os.path.join(home, "app-stderr.log"))
        check(ended, "the built program has ended before the installed one starts")
        installed_update(binary, out_dir, home, service)
    except Exception:
        show_failure(driver, out_dir, "update-failure.png", os.path.join(home, "app-stderr.log"))
        raise
    finally:
        if driver:
            driver.close()
        stop_process(keyring)
        shutil.rmtree(home, ignore_errors=True)
    return report()


if __name__ == "__main__":
    sys.exit(main())
