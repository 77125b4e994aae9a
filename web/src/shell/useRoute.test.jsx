// @vitest-environment jsdom
import { describe, expect } from "vitest";
import { it, pageForEachTest } from "../testing/kit.jsx";
import { useRoute } from "./useRoute.js";

const page = pageForEachTest();

describe("useRoute", () => {
  it("follows a hash that changed before it listened, whose event came before anyone did", async () => {
    window.history.replaceState(null, "", "#/");
    const seen = [];
    function Probe() {
      const [route] = useRoute((next) => seen.push(next.name));
      // A navigation between the first drawing and the route's listening: replaceState changes the
      // hash without an event, as a hashchange that fired before the listener was there.
      if (window.location.hash === "#/") window.history.replaceState(null, "", "#/settings");
      return <p className="route">{route.name}</p>;
    }
    await page.render(<Probe />);
    expect(document.querySelector(".route").textContent).toBe("settings");
    expect(seen).toEqual(["settings"]);
  });
});
