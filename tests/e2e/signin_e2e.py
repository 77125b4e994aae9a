#!/usr/bin/env python3
"""End-to-end test of sign-in in the real window, against a loopback stand-in of the sign-in service:
a browser sign-in whose authorize page reaches the system opener (a stand-in browser registered as
the default web handler), the account chip and the Account card, sign-out with the device revoked,
then a device-code sign-in. The key is kept in a real Secret Service (an unlocked gnome-keyring of
the test's own). Screenshots of each step go to the output folder.

Usage: signin_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import base64
import hashlib
import json
import os
import secrets
import sys
import threading
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot, start_keyring, stop_process, temp_home, wait_until  # noqa: E402
from webdriver import Driver  # noqa: E402

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
EMAIL = "ada@example.test"
ORG = "Example Org"
MATCH_CODE = "KQ-73"
USER_CODE = "WDJB-MJHT"

def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class Service:
    """What the stand-in has been asked and has handed out."""

    def __init__(self):
        self.lock = threading.Lock()
        self.base = ""
        self.push = None  # the browser sign-in request's body
        self.code = None
        self.device_approved = threading.Event()
        self.keys = {}  # key -> its api_key_prefix
        self.revoked = []
        self.withdrawn = []
        self.surfaces = set()

    def issue(self):
        key = "vmr_" + secrets.token_hex(16)
        prefix = key[4:12]  # the public prefix is the key's own first characters after the maker's
        with self.lock:
            self.keys[key] = prefix
        return {
            "access_token": key,
            "api_key_prefix": prefix,
            "device_id": "dev-" + prefix,
            "gateway_url": self.base,
            "account": {"email": EMAIL, "new": False},
            "org": {"name": ORG},
        }


SERVICE = Service()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body=None, headers=()):
        data = b"" if body is None else json.dumps(body).encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if body is not None:
            self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        length = int(self.headers.get("content-length") or 0)
        return json.loads(self.rfile.read(length) or b"null")

    def key(self):
        auth = self.headers.get("authorization") or ""
        key = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""
        with SERVICE.lock:
            return key if key in SERVICE.keys else None

    def route(self, method):
        SERVICE.surfaces.add(self.headers.get("x-nestrel-surface"))
        path, _, query = self.path.partition("?")
        if method == "GET" and path == "/auth/capabilities":
            return self.answer(200, {"sign_in": True, "flows": ["browser", "device"], "web_url": SERVICE.base})
        if method == "POST" and path == "/auth/ostley/requests":
            SERVICE.push = self.body()
            return self.answer(200, {"request_id": "req-1", "authorize_url": SERVICE.base + "/authorize?request=req-1",
                                     "match_code": MATCH_CODE, "expires_in": 600})
        if method == "DELETE" and path.startswith("/auth/ostley/requests/"):
            SERVICE.withdrawn.append(path)
            return self.answer(204)
        if method == "GET" and path == "/authorize":
            # The user approves in the browser: back to the program's loopback listener.
            push = SERVICE.push or {}
            SERVICE.code = secrets.token_hex(8)
            target = push.get("redirect_uri", "") + "?" + urllib.parse.urlencode({"code": SERVICE.code, "state": push.get("state", "")})
            return self.answer(302, None, [("location", target)])
        if method == "POST" and path == "/auth/device/code":
            return self.answer(200, {"device_code": "dc-1", "user_code": USER_CODE, "verification_uri": SERVICE.base + "/device",
                                     "verification_uri_complete": SERVICE.base + "/device?user_code=" + USER_CODE,
                                     "expires_in": 600, "interval": 1})
        if method == "POST" and path == "/auth/token":
            return self.token(self.body())
        if path.startswith("/me"):
            key = self.key()
            if key is None:
                return self.answer(401, {"error": "unauthorized"})
            prefix = SERVICE.keys[key]
            if method == "GET" and path == "/me":
                return self.answer(200, {
                    "account": {"email": EMAIL, "role": "admin"},
                    "org": {"name": ORG, "plan": "team"},
                    "device": {"name": "test-machine", "client": "ostley", "created_at": "2026-12-15T06:00:00Z"},
                    "credential": {"kind": "device_key", "api_key_prefix": prefix},
                })
            if method == "GET" and path == "/me/org-settings":
                return self.answer(200, {"budget": {"state": "ok"},
                                         "policies": [{"is_default": True, "allowed_models": ["model-a", "model-b"]}]})
            if method == "GET" and path == "/me/prefs":
                return self.answer(200, {"prefs": {}, "version": 1})
            if method == "DELETE" and path == "/me/devices/current":
                with SERVICE.lock:
                    SERVICE.revoked.append(key)
                    del SERVICE.keys[key]
                return self.answer(200, {"revoked": True})
        return self.answer(404, {"error": "not_found"})

    def token(self, body):
        grant = body.get("grant_type")
        if grant == "authorization_code":
            push = SERVICE.push or {}
            challenge = b64url(hashlib.sha256(str(body.get("code_verifier", "")).encode()).digest())
            if (body.get("code") != SERVICE.code or challenge != push.get("code_challenge")
                    or body.get("redirect_uri") != push.get("redirect_uri")):
                return self.answer(400, {"error": "invalid_grant"})
            SERVICE.code = None
            return self.answer(200, SERVICE.issue())
        if grant == "urn:ietf:params:oauth:grant-type:device_code" and body.get("device_code") == "dc-1":
            if not SERVICE.device_approved.is_set():
                return self.answer(400, {"error": "authorization_pending"})
            SERVICE.device_approved.clear()
            return self.answer(200, SERVICE.issue())
        return self.answer(400, {"error": "invalid_grant"})

    def do_GET(self):
        self.route("GET")

    def do_POST(self):
        self.route("POST")

    def do_DELETE(self):
        self.route("DELETE")


def install_browser(home):
    """A stand-in web browser, the default handler for http: it writes down each address it is given."""
    opened = os.path.join(home, "opened-urls.txt")
    script = os.path.join(home, "browser.sh")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{opened}'\n")
    os.chmod(script, 0o755)
    apps = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "ostley-test-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=ostley-test-browser.desktop\n"
                "x-scheme-handler/https=ostley-test-browser.desktop\n")
    return opened


def opened_urls(path):
    try:
        with open(path) as f:
            return [line.strip() for line in f if line.strip()]
    except FileNotFoundError:
        return []


class Page:
    """The window's page, driven as a user would: real clicks and key presses through WebDriver."""

    def __init__(self, driver):
        self.driver = driver

    def find(self, xpath, timeout=20):
        def attempt():
            try:
                return self.driver.command("POST", "/element", {"using": "xpath", "value": xpath})[ELEMENT]
            except Exception:
                return None
        found = wait_until(attempt, timeout)
        if not found:
            print(self.text(), flush=True)
            raise AssertionError(f"not found: {xpath}")
        return found

    def click(self, xpath):
        self.driver.command("POST", f"/element/{self.find(xpath)}/click", {})

    def button(self, label):
        self.click(f"//button[normalize-space(.)='{label}']")

    def type(self, xpath, text):
        """Replaces the field's text by key presses: select all, delete, then the text."""
        element = self.find(xpath)
        self.driver.command("POST", f"/element/{element}/value", {"text": "\ue009a\ue000\ue003"})
        self.driver.command("POST", f"/element/{element}/value", {"text": text})

    def text(self):
        return self.driver.execute("return document.body.innerText")

    def wait(self, script, timeout=20):
        try:
            return self.driver.wait_for(script, timeout)
        except Exception:
            print(self.text(), flush=True)
            raise

    def secrets_shown(self, keys):
        """The issued keys found anywhere in the page's markup or its local storage."""
        seen = self.driver.execute("""
          let all = document.documentElement.outerHTML;
          for (let i = 0; i < localStorage.length; i++) all += localStorage.getItem(localStorage.key(i));
          return all;
        """)
        return [key for key in keys if key in seen]


def reach_browser_sign_in(page, base):
    """From a fresh sign-in screen: name the stand-in server on the paste card, then go to sign-in."""
    page.wait("return document.getElementById('fr-title')?.textContent === 'Connect your account'")
    page.type("//div[contains(@class,'fr-paste')]//input[@aria-label='Gateway URL']", base)
    page.click("//div[contains(@class,'fr-paste')]//input[@aria-label='API key']")
    page.button("← Sign in with the browser instead")
    host = page.wait("return document.querySelector('.fr-server')?.textContent")
    check(urllib.parse.urlsplit(base).netloc in host, f"the sign-in card names the stand-in server (got {host!r})")


def finish_first_run(page):
    """Continue from the success card through the first-run steps to the shell."""
    page.button("Continue")
    step = page.wait("""
      const title = document.getElementById('fr-title')?.textContent;
      if (title === 'Pick a project') return title;
      return document.querySelector('.v2-shell') ? 'shell' : null;
    """)
    if step == "Pick a project":
        page.button("Skip for now")
    page.wait("return document.querySelector('.v2-shell')")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("ostley-signin-e2e-", runtime_dir=True)
    opened = install_browser(home)
    keyring = start_keyring()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    SERVICE.base = f"http://127.0.0.1:{server.server_address[1]}"
    threading.Thread(target=server.serve_forever, daemon=True).start()

    driver = Driver(binary, ["--automation"], os.path.join(out_dir, "signin-webdriver.log"))
    page = Page(driver)
    try:
        page.wait("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0")

        # Browser sign-in: the authorize page goes to the system's browser, which comes back to the
        # program's loopback listener with the code.
        reach_browser_sign_in(page, SERVICE.base)
        shot(out_dir, "signin-choose.png")
        page.button("Sign in with Vemra")
        match = page.wait("return document.querySelector('.fr-match .fr-code')?.textContent")
        check(match == MATCH_CODE, f"the waiting card shows the match code (got {match!r})")
        authorize = wait_until(lambda: [u for u in opened_urls(opened) if "/authorize?" in u])
        check(bool(authorize), f"the authorize page was handed to the system's browser (opened: {opened_urls(opened)})")
        shot(out_dir, "signin-waiting.png")
        push = SERVICE.push or {}
        check(push.get("code_challenge_method") == "S256" and push.get("redirect_uri", "").startswith("http://127.0.0.1:"),
              "the sign-in request carries a PKCE challenge and a loopback redirect")
        url = authorize[0] if authorize else SERVICE.base + "/authorize?request=req-1"
        with urllib.request.urlopen(url, timeout=20) as response:
            landing = response.read().decode()
        check("You're signed in to Ostley." in landing, "the browser lands on the program's finished page")

        label = page.wait("return document.querySelector('.fr-ok')?.textContent", timeout=30)
        check(label == f"✓ Signed in as {EMAIL} ({ORG})", f"the success card names the account (got {label!r})")
        check(page.driver.execute("return [...document.querySelectorAll('button')].some("
                                  "b => b.textContent === 'Also route Claude Code & Codex through Vemra')"),
              "the success card offers to route the terminal tools")
        shot(out_dir, "signin-done.png")
        finish_first_run(page)
        check(page.driver.execute("return document.querySelector('.v2-shell .home-empty') !== null"),
              "the first sign-in ends on the home")

        email = page.wait("return document.querySelector('.side-account-email')?.textContent", timeout=30)
        check(email == EMAIL, f"the account chip shows the account (got {email!r})")
        org = page.driver.execute("return document.querySelector('.side-account-org')?.textContent")
        check(org == ORG, f"the account chip shows the organisation (got {org!r})")
        badge = page.driver.execute("return document.querySelector('.side-account-chip .role-badge')?.textContent")
        check(badge == "Admin", f"the chip marks an administrator (got {badge!r})")
        shot(out_dir, "signin-home-chip.png")
        check(page.secrets_shown(SERVICE.keys) == [], "the key is nowhere in the page or its storage")

        page.click("//nav//button[.//*[normalize-space(.)='Settings']]")
        card = page.wait("return document.querySelector('.account-card .account-credential')?.textContent")
        prefix = next(iter(SERVICE.keys.values()), "")
        check(card == f"This device: test-machine · key vmr_{prefix}_… · signed in "
              + page.driver.execute("return new Date('2026-12-15T06:00:00Z').toLocaleDateString()"),
              f"the Account card names this device and its masked key (got {card!r})")
        org_line = page.driver.execute("return document.querySelector('.account-card .account-org')?.textContent")
        check(org_line == "Org defaults (read-only): model-a, model-b · Within budget", f"the org line (got {org_line!r})")
        shot(out_dir, "signin-account-card.png")
        # "My devices" opens the devices page of the service this key is for, not the default one.
        page.button("My devices ↗")
        devices = wait_until(lambda: [u for u in opened_urls(opened) if u.endswith("/devices")])
        check(devices == [SERVICE.base + "/devices"], f"My devices opens the signed-in service's page (opened: {opened_urls(opened)})")
        size = driver.command("GET", "/window/rect")
        driver.command("POST", "/window/rect", {"width": 900, "height": 700})
        driver.wait_for("return window.innerWidth === 900")
        driver.execute("document.querySelector('.account-card').scrollIntoView({block: 'center'})")
        shot(out_dir, "signin-account-card-900.png")
        driver.command("POST", "/window/rect", {"width": size["width"], "height": size["height"]})

        # Sign-out revokes the device at the service and brings back the sign-in screen with the note.
        first_key = next(iter(SERVICE.keys), None)
        page.button("Sign out…")
        page.button("Sign out and revoke this device")
        notice = page.wait("return document.querySelector('.fr-notice')?.textContent", timeout=30)
        check(SERVICE.revoked == [first_key], "sign-out revoked this device's key at the service")
        check(notice == "Signed out. This device was revoked and its key deleted from this computer.",
              f"the sign-in screen shows the sign-out note (got {notice!r})")
        check("Mac" not in page.text(), "the signed-out screen does not call this computer a Mac")
        check(page.driver.execute("return document.querySelector('.v2-shell') === null"), "the shell is gone after sign-out")
        shot(out_dir, "signin-signed-out.png")

        # Device-code sign-in: the code card, approval on the service, and the account again.
        reach_browser_sign_in(page, SERVICE.base)
        page.button("Use a code instead")
        code = page.wait("return document.querySelector('.fr-user-code')?.textContent")
        check(code == USER_CODE, f"the code card shows the user code (got {code!r})")
        where = page.driver.execute("return document.querySelector('.fr-device p')?.textContent")
        check(where == f"Open {SERVICE.base}/device and enter:", f"the code card names the address (got {where!r})")
        check(bool(wait_until(lambda: [u for u in opened_urls(opened) if "/device?user_code=" in u])),
              "the verification page was handed to the system's browser")
        shot(out_dir, "signin-device-code.png")
        SERVICE.device_approved.set()
        label = page.wait("return document.querySelector('.fr-ok')?.textContent", timeout=40)
        check(label == f"✓ Signed in as {EMAIL} ({ORG})", f"the device sign-in succeeds (got {label!r})")
        finish_first_run(page)
        email = page.wait("return document.querySelector('.side-account-email')?.textContent", timeout=30)
        check(email == EMAIL, "the chip shows the account after the device sign-in")
        # The window stays where the user signed out: Settings, now with the new device key.
        card = page.wait("return document.querySelector('.account-card .account-credential')?.textContent", timeout=30)
        check(f"vmr_{next(iter(SERVICE.keys.values()), '')}_…" in card, f"the Account card shows the new key's prefix (got {card!r})")
        check(len(SERVICE.keys) == 1 and next(iter(SERVICE.keys)) != first_key, "the device sign-in stored a new key")
        check(page.secrets_shown(list(SERVICE.keys) + [first_key]) == [], "no key is in the page after the device sign-in")
        check(SERVICE.surfaces - {None} != set(), f"the service was told the client surface ({SERVICE.surfaces})")
        shot(out_dir, "signin-device-home.png")
    finally:
        driver.close()
        server.shutdown()
        stop_process(keyring)

    return report()


if __name__ == "__main__":
    sys.exit(main())
