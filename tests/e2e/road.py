"""What the main-road window tests and the window bench share: a git project in a temporary home,
the stand-in agent, a signed-in program showing that project's home screen, and the page's own
controls driven as a user drives them."""

import json
import os
import shutil
import subprocess
from contextlib import contextmanager
from dataclasses import dataclass

from harness import call, check, end_processes_in, page_text, show_failure, shot, start_keyring, stop_process, temp_home, wait_until  # noqa: F401
from webdriver import Driver

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(HERE, "..", "support", "stand_in_agent.mjs")


def git(folder, *args):
    return subprocess.run(["git", "-C", folder, *args], check=True, capture_output=True, text=True).stdout.strip()


def write_gates(project, gates):
    """Writes the project's checks file and stages it, so that a task's safe copy has it too."""
    os.makedirs(os.path.join(project, ".nestrel"), exist_ok=True)
    with open(os.path.join(project, ".nestrel", "gates.json"), "w") as f:
        json.dump(gates, f, indent=2)
    git(project, "add", "-f", ".nestrel/gates.json")


def make_project(home, name="hello-app"):
    folder = os.path.join(home, "projects", name)
    os.makedirs(folder)
    git(folder, "init", "-q", "-b", "main")
    with open(os.path.join(folder, "README.md"), "w") as f:
        f.write(f"# {name}\n")
    git(folder, "add", "README.md")
    git(folder, "commit", "-q", "-m", "first")
    return folder


def post(driver, cmd, args):
    """One command through the page's own road to the back end; answers its JSON text or 'error: …'."""
    answer = call(driver, cmd, args)
    return (answer["value"] or "") if answer["ok"] else "error: " + answer["error"]


def click(driver, selector, text):
    """Clicks the first element under the selector whose text is exactly the given one."""
    return driver.execute(
        "const b = [...document.querySelectorAll(arguments[0])].find(e => e.textContent.trim() === arguments[1]);"
        "if (b) b.click(); return Boolean(b);",
        selector, text,
    )


def read_when(read, test, timeout=5):
    """What `read` answers once `test` holds for it, or what it answers when the time is up."""
    def passing():
        value = read()
        return value if test(value) else None
    return wait_until(passing, timeout=timeout) or read()


def page_text_when(driver, test, timeout=5):
    """The page's text once `test` holds for it, or as it stands when the time is up. The log is
    drawn a few times a second, so for a moment it can trail the header and the banners."""
    return read_when(lambda: page_text(driver), test, timeout)


HOME_HASHES = "['', '#', '#/']"


def start_task(driver, prompt):
    """Types the task into the home composer, runs it, and answers the new task's id once the task's
    own page shows it. From another page it goes home first and starts only once the home screen is
    drawn again: typed at a driver's speed, a start could otherwise reach the page while it still
    showed the last one, and the next step would act on a page about to change."""
    driver.execute(f"if (!{HOME_HASHES}.includes(location.hash)) location.hash = '#/'")
    driver.wait_for(f"return {HOME_HASHES}.includes(location.hash) && document.querySelector('.home .composer-input')", timeout=20)
    driver.type_into(".home .composer-input", prompt)
    driver.wait_for("return !document.querySelector('.home .composer-run').disabled")
    driver.execute("document.querySelector('.home .composer-run').click()")
    task = driver.wait_for("return location.hash.startsWith('#/task/') && location.hash.slice(7)")
    driver.wait_for(f"return location.hash === '#/task/{task}' && document.querySelector('main')?.innerText.includes({json.dumps(prompt)})", timeout=20)
    return task


@dataclass
class Road:
    driver: Driver
    project: str
    main_window: str


@contextmanager
def road(binary, log_path, home_prefix, prefs, failure_shot=None, agent=None):
    """The program on the home screen of a fresh git project, signed in, with `prefs` laid over the
    page's preferences. The agent is the stand-in, or the path `agent(home)` answers given the
    fresh home. On a failure the page's text is printed and, given an output folder and a name, the
    screen is shot; the program, the keyring and the home go in every case."""
    home = temp_home(home_prefix)
    os.environ["OSTLEY_AGENT_BUNDLE"] = agent(home) if agent else os.path.abspath(STAND_IN)
    os.environ["GIT_AUTHOR_NAME"] = os.environ["GIT_COMMITTER_NAME"] = "Road Test"
    os.environ["GIT_AUTHOR_EMAIL"] = os.environ["GIT_COMMITTER_EMAIL"] = "road@example.test"
    project = make_project(home)
    keyring = start_keyring()
    driver = Driver(binary, ["--automation"], log_path)
    try:
        main_window = driver.current_window()
        driver.wait_for("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0")
        # The agent runs with the signed-in key; a key stored the way the sign-in screen stores a
        # pasted one stands in for signing in, which other tests cover.
        stored = post(driver, "save_credentials", {"key": "vmr_roadtest0123456789abcdef", "url": "http://127.0.0.1:9/"})
        check(not stored.startswith("error"), f"the key is stored in the Secret Service (got {stored!r})")
        # The folder picker is the desktop's own dialog; the folder is made the page's last
        # project instead, which the home screen opens.
        driver.reload("document.querySelector('.composer-input')", """
          const prefs = JSON.parse(localStorage.getItem('nestrel-ostley.v2') || '{}');
          Object.assign(prefs, arguments[1], {lastProject: arguments[0]});
          localStorage.setItem('nestrel-ostley.v2', JSON.stringify(prefs));
          location.hash = '#/';
        """, project, prefs)
        yield Road(driver, project, main_window)
    except Exception:
        if failure_shot:
            try:
                print(page_text(driver), flush=True)
                shot(*failure_shot)
            except Exception:
                pass
        raise
    finally:
        driver.close()
        stop_process(keyring)
        end_processes_in(home)
        shutil.rmtree(home, ignore_errors=True)
