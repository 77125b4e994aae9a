#!/usr/bin/env python3
"""End-to-end test of the question whether a project's code and docs may go to the code index, in
the real window against the real back end: the project page of a project with source files asks
before anything is sent and the back end refuses a build meanwhile; the answer is kept by the back
end, shown as a switch on the page itself, changed there, and still there after the page reloads.
Screenshots of each step go to the output folder.

Usage: upload_consent_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot  # noqa: E402
from road import click, git, post, read_when, road  # noqa: E402

CODE_ASK = "return document.querySelector('.pb-code-ask')?.innerText ?? ''"
UPLOADS = "return document.querySelector('.pb-uploads')?.innerText ?? ''"
SWITCHES = "return [...document.querySelectorAll('.pb-uploads input')].map(i => [i.parentElement.textContent.trim(), i.checked])"


def open_project(driver, folder):
    driver.execute("location.hash = '#/project/' + encodeURIComponent(arguments[0])", folder)
    driver.wait_for("return Boolean(document.querySelector('.project-page .pbanner'))", timeout=20)


def answers(driver, folder):
    """The back end's answers for the folder, or the words of its refusal."""
    answer = post(driver, "project_upload_consent", {"cwd": folder})
    return answer if answer.startswith("error: ") else json.loads(answer or "null")


def in_view(driver, selector):
    return driver.execute("""const r = document.querySelector(arguments[0])?.getBoundingClientRect();
      return Boolean(r) && r.width > 0 && r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight;""", selector)


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    with road(binary, os.path.join(out_dir, "upload-consent-webdriver.log"), "ostley-upload-consent-e2e-", {},
              (out_dir, "upload-consent-failure.png")) as session:
        driver, project = session.driver, session.project
        with open(os.path.join(project, "app.py"), "w") as f:
            f.write("print('hello')\n")
        git(project, "add", "app.py")
        git(project, "commit", "-q", "-m", "code")
        driver.reload("document.querySelector('.composer-input')", "location.hash = '#/';")

        open_project(driver, project)
        question = read_when(lambda: driver.execute(CODE_ASK), bool, timeout=20)
        check("Vemra would upload the text of its source files and package manifests to your org's code index on Vemra" in question,
              f"the project page asks before the code goes anywhere, saying what goes where (got {question!r})")
        check("Upload code and build" in question and "Keep the code on this machine" in question, f"both answers are offered (got {question!r})")
        check(in_view(driver, ".pb-code-ask"), "the question stands inside the window")
        check(answers(driver, project) == {"code": None, "docs": None}, "nothing is answered yet in the back end")
        refused = post(driver, "index_project", {"cwd": project, "project": "hello-app", "indexDocs": False})
        check(refused.startswith("error: The code map was not built and nothing was sent: Ostley uploads a project's source files"),
              f"a build asked for meanwhile is refused by the back end in words (got {refused!r})")
        shot(out_dir, "upload-consent-question.png")

        check(click(driver, ".pb-code-ask button", "Keep the code on this machine"), "the user keeps the code here")
        switches = read_when(lambda: driver.execute(SWITCHES), bool, timeout=10)
        check(switches == [["Code map", False]], f"the answer stands as a switch on the page (got {switches!r})")
        check(driver.execute(CODE_ASK) == "", "the question is gone once answered")
        check(answers(driver, project) == {"code": "no", "docs": None}, "the back end keeps the answer")
        label = driver.execute(UPLOADS)
        check(label.startswith("Sent to your org's code index on Vemra:"), f"the switches say what they send where (got {label!r})")
        check(in_view(driver, ".pb-uploads"), "the switches stand inside the window")
        shot(out_dir, "upload-consent-control.png")

        driver.execute("document.querySelector('.pb-uploads .pb-code input').click()")
        on = read_when(lambda: answers(driver, project), lambda a: a and a.get("code") == "yes", timeout=10)
        check(on == {"code": "yes", "docs": None}, f"the switch changes the back end's answer (got {on!r})")
        shot(out_dir, "upload-consent-changed.png")

        driver.reload("document.querySelector('.composer-input')", "location.hash = '#/';")
        open_project(driver, project)
        kept = read_when(lambda: driver.execute(SWITCHES), bool, timeout=20)
        check(kept == [["Code map", True]], f"the answer is there after a reload (got {kept!r})")
        check(driver.execute(CODE_ASK) == "", "nothing is asked again")
        storage = driver.execute("return Object.keys(localStorage).filter(k => k.startsWith('nestrel.uploadCode.') || k.startsWith('nestrel.indexDocs.'))")
        check(storage == [], f"the page keeps no answer of its own (got {storage!r})")
    return report()


if __name__ == "__main__":
    sys.exit(main())
