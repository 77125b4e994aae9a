"""What every window test shares: a command call through the page, the checks and their tally, screenshots, a temporary home for the
program, an unlocked keyring of the test's own, what a failed run shows, the run beside the service stand-in
with its closing, a field's text set so that the page's React takes it, and waiting for a condition."""

import json
import os
import shutil
import subprocess
import tempfile
import time
from contextlib import contextmanager

failures = []

CALL = """
const [name, args, done] = arguments;
window.__ostley_post({cmd: name, args}).then(
  (value) => done({ok: true, value}), (error) => done({ok: false, error: String(error && error.message || error)}));
"""


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def report():
    """Prints the tally and answers the script's exit code."""
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


def shot(out_dir, name):
    path = os.path.join(out_dir, name)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def page_text(driver):
    return driver.execute("return document.body.innerText")


def show_failure(driver, out_dir, name, program_log=None):
    """Prints what the window shows and shoots it, for a failed run, then the end of what the driver
    and the program (its standard error, at `program_log`) wrote; a driver that cannot answer any
    more leaves nothing to show, which is no second failure."""
    if not driver:
        return
    try:
        print(page_text(driver), flush=True)
        shot(out_dir, name)
    except Exception as error:
        print(f"---- the window did not answer: {error}", flush=True)
    for title, path in (("the driver's log", driver.log_path), ("the program's standard error", program_log)):
        if path and os.path.exists(path):
            with open(path, errors="replace") as f:
                print(f"---- the end of {title}:\n" + f.read()[-3000:], flush=True)


def temp_home(prefix, runtime_dir=False):
    """A fresh home folder with the XDG folders under it, set in this process's environment (and so
    in the program's). With `runtime_dir` the folders are made at once, XDG_RUNTIME_DIR among them."""
    home = tempfile.mkdtemp(prefix=prefix)
    folders = [("HOME", ""), ("XDG_DATA_HOME", ".local/share"), ("XDG_CONFIG_HOME", ".config"), ("XDG_CACHE_HOME", ".cache")]
    if runtime_dir:
        folders.append(("XDG_RUNTIME_DIR", "run"))
    for name, sub in folders:
        path = os.path.join(home, sub) if sub else home
        if runtime_dir:
            os.makedirs(path, mode=0o700, exist_ok=True)
        os.environ[name] = path
    # Xvfb has no GPU: WebKit's DMA-BUF renderer falls back to shared memory there and draws about
    # half as fast as without it.
    os.environ["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
    return home


def app_wrapper(binary, home, log):
    """A script that runs the program with its standard error appended to `log`, for the driver to
    start as its binary, so the test can read what the program said."""
    wrapper = os.path.join(home, "run-app.sh")
    with open(wrapper, "w") as f:
        f.write(f'#!/bin/sh\nexec "{binary}" "$@" 2>>"{log}"\n')
    os.chmod(wrapper, 0o755)
    return wrapper


def stand_in_settings(home, settings):
    """What the stand-in agent reads at its start (its timings and logs), in the test's home."""
    with open(os.path.join(home, "stand-in.json"), "w") as f:
        json.dump(settings, f)


def stand_in_programs(folder, programs):
    """Writes each program (name: script) into `folder` as an executable and puts the folder first on
    the search path the program under test inherits; answers the folder."""
    os.makedirs(folder, exist_ok=True)
    for name, script in programs.items():
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, 0o755)
    os.environ["PATH"] = folder + os.pathsep + os.environ.get("PATH", "")
    return folder


def start_keyring():
    """An unlocked Secret Service of the test's own on this session bus; answers its process id."""
    subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"pw",
                   stdout=subprocess.DEVNULL, check=True)

    # The daemon goes to the background and takes its name on the bus a moment later.
    def owner():
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.secrets"],
                               capture_output=True, text=True)
        return next((int(w) for w in reply.stdout.split() if w.isdigit()), None)
    return wait_until(owner, timeout=10, interval=0.01)


def stop_process(pid):
    """Ends a helper process the test started (a keyring, say), if it is still there."""
    if pid:
        try:
            os.kill(pid, 15)
        except OSError:
            pass


def end_processes_in(folder):
    """Ends every process still at work in `folder` or below it. The program leaves a running agent
    to itself when it quits (unless told to stop its tasks on quit), as a user's agent goes on while
    the window is closed; a test's agents would go on waiting in a home that is gone."""
    inside = os.path.realpath(folder) + os.sep
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            cwd = os.readlink(f"/proc/{entry}/cwd")
        except OSError:
            continue
        if (cwd + os.sep).startswith(inside):
            try:
                os.kill(int(entry), 9)
            except OSError:
                pass


class StandInRun:
    """A window test's run beside the service stand-in: `driver` is the program's driver once it is
    started, and the new one after a restart."""

    driver = None


@contextmanager
def stand_in_run(home, service, out_dir, failure_shot):
    """Runs a window test of the program in `home` (whose standard error goes to app-stderr.log
    there, as `app_wrapper` has it) beside the service stand-in `service` and a keyring of the
    test's own. A failure is counted, and what the window shows, its screenshot `failure_shot` and
    the end of the driver's log and of the program's standard error are printed before it goes on
    up. In every case the program, the stand-in and the keyring stop and the home goes."""
    keyring = start_keyring()
    run = StandInRun()
    try:
        yield run
    except Exception as error:
        check(False, f"the test ran to its end ({error!r})")
        show_failure(run.driver, out_dir, failure_shot, os.path.join(home, "app-stderr.log"))
        raise
    finally:
        if run.driver:
            run.driver.close()
        service.close()
        stop_process(keyring)
        shutil.rmtree(home, ignore_errors=True)


def wait_until(predicate, timeout=20, interval=0.1):
    """The predicate's first true value, or its last value once the time is up."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


# Sets a field's text as typing does: through the element's own value setter, then an input event.
# Answers whether React took it (its props of the field hold the text; a field outside React: its value).
SET_INPUT = """
const [selector, text] = arguments;
const input = document.querySelector(selector);
if (!input) return false;
const props = () => input[Object.keys(input).find((k) => k.startsWith('__reactProps$'))];
const held = () => { const p = props(); return p && 'value' in p ? p.value === text : input.value === text; };
if (held()) return true;
const own = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(own, 'value').set.call(input, text);
input.dispatchEvent(new Event('input', {bubbles: true}));
return held();
"""


def set_input(driver, selector, text, timeout=10):
    """Puts the text into the field under the selector and waits until the page's React holds it.

    A script's input event is not a key press: the window runs the page's pending microtasks after the
    event's first listener, before React's own. A drawing of the field that one of them starts (say an
    answer that came in just then) puts the field's old value back before React looks at the event, so
    React sees no change and keeps the old text. The text is then set again, until React has it."""
    taken = wait_until(lambda: driver.execute(SET_INPUT, selector, text), timeout=timeout, interval=0.05)
    if not taken:
        raise AssertionError(f"the field {selector} did not take {text!r}")


def call(driver, name, args=None):
    """One command through the page's bridge; answers {ok, value} or {ok: False, error}."""
    return driver.execute_async(CALL, name, args if args is not None else {})



class DesktopKeys:
    """Keys pressed as a user's keyboard does, through the X server's test extension, for the
    desktop's own dialogs (a folder picker), which WebDriver cannot reach. No window manager runs
    under Xvfb, so the keys go to the window under the pointer, which is moved there first."""

    def __init__(self):
        import ctypes
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("cannot open the X display for the keys")

    def press_at(self, x, y, name):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XSetInputFocus(self.display, 1, 1, 0)  # PointerRoot, revert to PointerRoot, now
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)
