// @vitest-environment jsdom
import { describe, expect } from "vitest";
import { it, pageForEachTest, useTestRoot } from "./kit.jsx";

// Vitest does not stop the body of a test that timed out: it goes on while the next test runs. A
// step that starts in one test and goes on after it stands for that body here; whatever it does
// must not land on the next test's page, and it must fail where the run shows it.
describe.each([
  ["a page for each test", pageForEachTest, (page, text) => page.render(<p className="said">{text}</p>)],
  ["a root for each test", useTestRoot, (view, text) => view.render(<p className="said">{text}</p>)],
])("%s", (_, open, say) => {
  const page = open();
  let release;
  let late;

  it("is the first test's own, also to a step of it that goes on after it ended", async () => {
    await say(page, "first");
    const gate = new Promise((resolve) => (release = resolve));
    late = (async () => {
      await gate;
      await say(page, "late");
    })();
    late.catch(() => {}); // the next test reads how it ended
    expect(page.$(".said").textContent).toBe("first");
  });

  it("is the next test's own, and the late step fails instead of drawing on it", async () => {
    await say(page, "second");
    release();
    const failure = await late.then(() => null, (error) => error);
    expect(page.$(".said").textContent).toBe("second");
    expect(String(failure)).toMatch(/has ended/);
  });
});
