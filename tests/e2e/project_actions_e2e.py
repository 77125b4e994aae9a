#!/usr/bin/env python3
"""End-to-end test of the project page's GitHub chip and the Setup dialog's deploy and credentials
sections in the real window, against the real back end, the real keyring and the stand-in agent
(GitHub and the hosting platforms cannot be reached from here): the chip signs in with the device
code and lets git use the login, publishes after a refused name and pushes what is ahead, and shows
the Linux words for installing gh; the Setup dialog stores a production and a development
credential (each saved with the project at once, the value nowhere on the page), deploys to
production with its approval card approved (the secret handed to the deploy only then), deploys to
preview with the card denied, and rolls back the build a deploy could not verify (with one click in
preview, on the rollback's own card in production).
Screenshots of each step go to the output folder.

Usage: project_actions_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot  # noqa: E402
from road import click, post, read_when, road  # noqa: E402

PLANTED = "sk_live_planted_e2e_4242"
CHIP = "return document.querySelector('.gh-chip')?.textContent ?? ''"
CARD = "return document.querySelector('.gh-card')?.innerText ?? ''"
SETUP = "return document.querySelector('.setup')?.innerText ?? ''"


def stand_in(home, **settings):
    with open(os.path.join(home, "stand-in.json"), "w") as f:
        json.dump({"STAND_IN_SECRETS_LOG": os.path.join(home, "secrets.jsonl"), **settings}, f)


def gh_state(home, state):
    with open(os.path.join(home, "stand-in-gh.json"), "w") as f:
        json.dump(state, f)


def chip_reads(driver, label, timeout=20):
    # The chip asks again whenever the window gets the focus.
    driver.execute("window.dispatchEvent(new Event('focus'))")
    return read_when(lambda: driver.execute(CHIP), lambda t: t == label, timeout=timeout)


def saved_names(driver, project):
    listed = json.loads(post(driver, "list_projects", {}) or "[]")
    if isinstance(listed, str):  # the list comes as JSON text
        listed = json.loads(listed)
    found = next((p for p in listed if p.get("local_path") == project), None)
    return found and found.get("secret_names")


def github(driver, home, out_dir):
    label = read_when(lambda: driver.execute(CHIP), lambda t: t and t != "GitHub…", timeout=30)
    check(label == "Sign in to GitHub", f"a signed-out gh shows the sign-in chip (got {label!r})")
    driver.execute("document.querySelector('.gh-chip').click()")
    driver.wait_for("return Boolean(document.querySelector('.gh-card'))", timeout=10)
    focused = driver.execute("return document.activeElement?.textContent ?? ''")
    check(focused == "Sign in with GitHub", f"the dialog puts the keyboard on its first step (got {focused!r})")
    driver.execute("document.activeElement.click()")
    code = driver.wait_for("return document.querySelector('.gh-code-value')?.textContent", timeout=20)
    check(code == "5C1E-B0A7", f"the device code is shown (got {code!r})")
    card = driver.execute(CARD)
    check("Enter this device code at https://github.com/login/device and approve the request." in card and "Open github.com/login/device ↗" in card,
          f"the card says where to enter it (got {card!r})")
    shot(out_dir, "actions-github-device-code.png")
    done = read_when(lambda: driver.execute("return document.querySelector('.gh-ok')?.textContent ?? ''"), bool, timeout=20)
    check(done == "Signed in as octo-dev.", f"the sign-in finishes (got {done!r})")
    # The offer comes once the sign-in's own run has ended, a moment after it said it was done.
    check(read_when(lambda: click(driver, ".gh-setup-git button", "Allow"), bool, timeout=20), "the offer to let git use the login is there")
    answer = read_when(lambda: driver.execute("return document.querySelector('.gh-setup-answer')?.textContent ?? ''"),
                       lambda t: "git" in t, timeout=20)
    check(answer == "git now uses your GitHub login.", f"git is set up (got {answer!r})")
    shot(out_dir, "actions-github-signed-in.png")
    check(click(driver, ".gh-card button", "Continue"), "Continue ends the sign-in")
    check(read_when(lambda: driver.execute(CHIP), lambda t: t == "Publish to GitHub", timeout=20) == "Publish to GitHub",
          "a signed-in project without an origin offers publishing")

    driver.execute("document.querySelector('.gh-chip').click()")
    driver.wait_for("return document.querySelector('input[name=gh-name]')?.value === 'hello-app'", timeout=10)
    driver.execute("document.querySelector('input[name=gh-name]').select()")
    driver.type_into("input[name=gh-name]", "taken")
    check(click(driver, ".gh-card button", "Publish"), "Publish is pressed for a name that is taken")
    refusal = read_when(lambda: driver.execute("return document.querySelector('.gh-refusal')?.innerText ?? ''"), bool, timeout=20)
    check("That name is already used on your GitHub account." in refusal and "Use taken-2" in refusal, f"the refusal offers another name (got {refusal!r})")
    shot(out_dir, "actions-github-name-taken.png")
    driver.execute("document.querySelector('input[name=gh-name]').select()")
    driver.type_into("input[name=gh-name]", "hello-app\ue007")
    check(chip_reads(driver, "On GitHub ↗") == "On GitHub ↗", "the published project's chip says it is on GitHub")
    with open(os.path.join(home, "stand-in-gh.json")) as f:
        origin = json.load(f).get("origin") or {}
    check(origin.get("url") == "https://github.com/octo-dev/hello-app", f"the repository was created under the user's login (got {origin!r})")

    gh_state(home, {"installed": True, "login": "octo-dev", "origin": {"url": origin.get("url"), "state": "ahead", "ahead": 2}})
    check(chip_reads(driver, "Ahead 2 · Push") == "Ahead 2 · Push", "two commits not on GitHub show on the chip")
    driver.execute("document.querySelector('.gh-chip').click()")
    card = driver.wait_for(CARD, timeout=10)
    check("2 commits on main are not on GitHub yet." in card and "Push 2 commits" in card, f"the push dialog counts them (got {card!r})")
    shot(out_dir, "actions-github-push.png")
    check(click(driver, ".gh-card button", "Push 2 commits"), "the push is started")
    driver.wait_for("return !document.querySelector('.gh-card')", timeout=20)
    check(chip_reads(driver, "On GitHub ↗") == "On GitHub ↗", "after the push the project is on GitHub again")

    gh_state(home, {"installed": False})
    check(chip_reads(driver, "Install GitHub CLI") == "Install GitHub CLI", "a missing gh shows the install chip")
    driver.execute("document.querySelector('.gh-chip').click()")
    card = driver.wait_for(CARD, timeout=10)
    check("sudo apt install gh" in card and "brew" not in card and "winget" not in card, f"the install dialog names Linux's package manager (got {card!r})")
    shot(out_dir, "actions-github-install.png")
    driver.execute("document.querySelector('.gh-close').click()")
    gh_state(home, {"installed": True, "login": "octo-dev", "origin": {"url": origin.get("url"), "state": "up_to_date"}})


def add_credential(driver, name, value):
    driver.type_into("input[aria-label='Credential name']", name)
    driver.type_into("input[aria-label='Credential value']", value)
    driver.execute("[...document.querySelectorAll('.creds-add button')].find(b => b.textContent === 'Add').click()")


def rows(driver):
    return driver.execute("return [...document.querySelectorAll('.creds-name')].map(n => n.textContent)")


def deploy_phase(driver, want, timeout=30):
    return read_when(lambda: driver.execute(SETUP), lambda t: want in t, timeout=timeout)


def deploy(driver, home, project, out_dir):
    driver.execute("document.querySelector('.pp-setup').click()")
    driver.wait_for("return Boolean(document.querySelector('.dp-chip'))", timeout=30)
    chips = driver.execute("return [...document.querySelectorAll('.dp-chip')].map(c => c.textContent)")
    check(chips == ["Vercel · dev@example.com ⚙", "Render · not installed", "Fly.io · sign in"], f"the platforms the agent found are chips (got {chips!r})")
    label = driver.execute("return document.querySelector('.dp-deploy').textContent")
    check(label == "Deploy to Vercel", f"the recommendation is picked (got {label!r})")

    # Credentials: each name is saved with the project at once, before any Save setup.
    add_credential(driver, "stripe_live_key", PLANTED)
    check(read_when(lambda: rows(driver), lambda r: r == ["STRIPE_LIVE_KEY"], timeout=15) == ["STRIPE_LIVE_KEY"], "the production credential is listed")
    add_credential(driver, "api_token", "dev-value-1")
    check(read_when(lambda: rows(driver), lambda r: len(r) == 2, timeout=15) == ["STRIPE_LIVE_KEY", "API_TOKEN"], "the development credential follows it")
    check(saved_names(driver, project) == ["STRIPE_LIVE_KEY", "API_TOKEN"], f"both names are saved with the project (got {saved_names(driver, project)!r})")
    tiers = read_when(lambda: driver.execute("return [...document.querySelectorAll('.creds-row select')].map(s => [s.value, s.disabled])"),
                      lambda t: t == [["prod", True], ["dev", False]], timeout=10)
    check(tiers == [["prod", True], ["dev", False]], f"the production tier is locked and the other is not (got {tiers!r})")
    page = driver.execute("return document.documentElement.outerHTML + [...document.querySelectorAll('input')].map(i => i.value).join('|')")
    check(PLANTED not in page, "the secret's value is nowhere on the page once it is stored")
    driver.execute("document.querySelector('.creds').scrollIntoView()")
    shot(out_dir, "actions-credentials.png")
    driver.execute("[...document.querySelectorAll('.creds-row')][1].querySelector('button').click()")
    check(read_when(lambda: rows(driver), lambda r: r == ["STRIPE_LIVE_KEY"], timeout=15) == ["STRIPE_LIVE_KEY"], "Remove takes the row away")
    check(saved_names(driver, project) == ["STRIPE_LIVE_KEY"], "the removal is saved with the project at once")

    # Production, approved: the card, then the deploy with its secret.
    driver.execute("document.querySelectorAll('input[name=dp-env]')[1].click()")
    driver.execute("document.querySelector('.dp-deploy').click()")
    heading = driver.wait_for("return document.querySelector('.dp-approval.dp-prod h4')?.textContent", timeout=30)
    check(heading == "Production deploy: your approval is needed", f"a production deploy asks first (got {heading!r})")
    focused = driver.execute("return document.activeElement?.classList.contains('dp-approval')")
    check(focused, "the approval card takes the keyboard")
    card = driver.execute("return document.querySelector('.dp-approval').innerText")
    check("Commit\n4f2c9e1" in card and "$ vercel deploy --prod" in card, f"the card shows the binding and the commands (got {card!r})")
    check(not os.path.exists(os.path.join(home, "secrets.jsonl")), "nothing is handed over before the approval")
    shot(out_dir, "actions-deploy-approval.png")
    check(click(driver, ".dp-approval button", "Approve"), "the deploy is approved")
    text = deploy_phase(driver, "Live URL ✓")
    check("Live: https://shop.example.com" in text and "Live URL ✓ HTTP 200 · serving 4f2c9e1" in text, f"the deploy is live and verified (got {text!r})")
    check("(1 production secret)" in text, "the deploy step got the one production secret")
    with open(os.path.join(home, "secrets.jsonl")) as f:
        handed = [json.loads(line) for line in f]
    check(len(handed) == 1 and handed[0]["env"] == {"VEMRA_PROD_SECRET__STRIPE_LIVE_KEY": PLANTED}, "the secret was handed to the approved deploy alone")
    check(PLANTED not in driver.execute("return document.documentElement.outerHTML"), "the page never shows the secret")
    driver.execute("document.querySelector('.dp-run').scrollIntoView()")
    shot(out_dir, "actions-deploy-live.png")

    # Preview, denied.
    driver.execute("document.querySelectorAll('input[name=dp-env]')[0].click()")
    driver.wait_for("return !document.querySelector('.dp-deploy').disabled", timeout=20)
    driver.execute("document.querySelector('.dp-deploy').click()")
    heading = driver.wait_for("return document.querySelector('.dp-approval h4')?.textContent", timeout=30)
    check(heading == "Preview deploy: approve?", f"a preview deploy asks too (got {heading!r})")
    check(click(driver, ".dp-approval button", "Deny"), "the deploy is denied")
    text = deploy_phase(driver, "Not deployed: the approval was denied.")
    check("Not deployed: the approval was denied." in text, f"the denial is said (got {text!r})")
    driver.wait_for("return document.querySelector('.dp-deploy').textContent === 'Deploy to Vercel'", timeout=20)
    driver.execute("document.querySelector('.dp-run').scrollIntoView({block: 'center'})")
    time.sleep(0.5)  # the window draws the scroll a frame later
    shot(out_dir, "actions-deploy-denied.png")

    # Preview, approved but not served: the rollback it proposes is approved with one click.
    stand_in(home, STAND_IN_DEPLOY="unverified")
    driver.wait_for("return !document.querySelector('.dp-deploy').disabled", timeout=20)
    driver.execute("document.querySelector('.dp-deploy').click()")
    driver.wait_for("return Boolean(document.querySelector('.dp-approval'))", timeout=30)
    check(click(driver, ".dp-approval button", "Approve"), "the preview deploy is approved")
    text = deploy_phase(driver, "Approve rollback to abc1234")
    check("Rollback proposed to abc1234: needs your approval; nothing was rolled back." in text and "Live URL ⚠ the live URL still serves the previous build" in text,
          f"the unverified deploy proposes a rollback (got {text!r})")
    driver.execute("document.querySelector('.dp-evidence').scrollIntoView()")
    shot(out_dir, "actions-rollback-proposed.png")
    check(click(driver, ".dp-rollback-action button", "Approve rollback to abc1234"), "the rollback is approved")
    result = read_when(lambda: driver.execute("return document.querySelector('.dp-rollback')?.innerText ?? ''"), bool, timeout=30)
    check(result.startswith("Rolled back: the live URL serves abc1234 again."), f"the matching rollback went ahead without a second card (got {result!r})")
    shot(out_dir, "actions-rolled-back.png")

    # The same in production: the rollback's own card is always shown there.
    stand_in(home, STAND_IN_DEPLOY="unverified", STAND_IN_ROLLBACK_ENV="production")
    driver.execute("document.querySelectorAll('input[name=dp-env]')[1].click()")
    driver.execute("document.querySelector('.dp-deploy').click()")
    driver.wait_for("return Boolean(document.querySelector('.dp-approval.dp-prod'))", timeout=30)
    check(click(driver, ".dp-approval button", "Approve"), "the production deploy is approved")
    deploy_phase(driver, "Approve rollback to abc1234")
    check(click(driver, ".dp-rollback-action button", "Approve rollback to abc1234"), "the production rollback is started")
    heading = driver.wait_for("return document.querySelector('.dp-rollback-action .dp-approval.dp-prod h4')?.textContent", timeout=30)
    check(heading == "Production rollback: your approval is needed", f"a production rollback asks on its own card (got {heading!r})")
    card = driver.execute("return document.querySelector('.dp-rollback-action .dp-approval').innerText")
    check("From (live now)\nhttps://shop-new.example.com" in card and "To\ndpl_previous (abc1234)" in card, f"the card names both builds (got {card!r})")
    shot(out_dir, "actions-rollback-production.png")
    check(click(driver, ".dp-rollback-action .dp-approval button", "Approve"), "the user approves it on the card")
    result = read_when(lambda: driver.execute("return document.querySelector('.dp-rollback')?.innerText ?? ''"), bool, timeout=30)
    check(result.startswith("Rolled back: the live URL serves abc1234 again."), f"the production rollback went ahead (got {result!r})")

    check(click(driver, ".setup button", "Done"), "the dialog closes without Save setup")
    check(saved_names(driver, project) == ["STRIPE_LIVE_KEY"], "the credential's name stays saved with the project")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    with road(binary, os.path.join(out_dir, "project-actions-webdriver.log"), "ostley-project-actions-e2e-", {"perm": "auto"},
              (out_dir, "project-actions-failure.png")) as session:
        driver, project, home = session.driver, session.project, os.environ["HOME"]
        stand_in(home, STAND_IN_GH_LOGIN_MS="2500")
        gh_state(home, {"installed": True, "login": None, "origin": None})
        driver.execute("location.hash = '#/project/' + encodeURIComponent(arguments[0])", project)
        driver.wait_for("return Boolean(document.querySelector('.project-page .gh-chip'))", timeout=30)
        github(driver, home, out_dir)
        deploy(driver, home, project, out_dir)
    return report()


if __name__ == "__main__":
    sys.exit(main())
