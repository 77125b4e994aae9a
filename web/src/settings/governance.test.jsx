// @vitest-environment jsdom
import { act } from "react";
import { describe, expect } from "vitest";
import { commandRoad, flush, it, pageForEachTest, WithPrefs } from "../testing/kit.jsx";
import { costLine, flowChanges, isProposalLink, maxParallel, routingChanges, valueWords } from "./governance.js";
import { inertHtml } from "./inertHtml.js";
import { RoutingChangesCard } from "./RoutingCard.jsx";

const ID = "rprop_0123456789abcdef01234567";

describe("routing proposals", () => {
  it.each([
    [`https://vemra.dev/routing/proposal?id=${ID}`, true],
    [`https://www.vemra.com/routing/proposal?id=${ID}`, true],
    [`http://vemra.dev/routing/proposal?id=${ID}`, false],
    [`https://evil.example/routing/proposal?id=${ID}`, false],
    [`https://vemra.dev/routing/other?id=${ID}`, false],
    [`https://ada@vemra.dev/routing/proposal?id=${ID}`, false],
    [`https://vemra.dev/routing/proposal?id=rprop_0123456789ABCDEF01234567`, false],
    ["not a url", false],
  ])("opens %s only when it is a proposal page: %s", (url, ok) => expect(isProposalLink(url)).toBe(ok));

  it.each([["12", 8], ["0", 1], ["2.7", 2], ["x", 1], ["", null]])("holds max parallel %s at %s", (typed, n) => expect(maxParallel(typed)).toBe(n));

  it("builds the changes and words values and costs", () => {
    expect(routingChanges("flow_roles.reviewer", "default")).toEqual({ routing: { flow_roles: { reviewer: null } } });
    expect(routingChanges("think", "big")).toEqual({ routing: { think: "big" } });
    const models = [{ alias: "big", model_id: "m-1" }];
    expect([valueWords(null, models), valueWords("big", models), valueWords("odd", models)]).toEqual(["default", "big = m-1", "odd"]);
    expect(flowChanges({ code_review: true, max_parallel: 4 }, { research: false, spec_review: false, plan_review: false, code_review: false, deploy: false, max_parallel: 6 }))
      .toEqual({ code_review: false, max_parallel: 6 });
    expect(costLine({ increase_pct: 12, needs_confirmation: true, confirm_alias: "big" })).toEqual({ text: "Estimated cost +12% · the admin types big to confirm", increase: true });
    expect(costLine({ increase_pct: -3 }).text).toBe("Estimated cost -3%");
  });

  it("makes the assistant's answer inert", () => {
    const html = inertHtml("See [the docs](https://x.example) ![chart](https://x.example/c.png)\n\n<form><input></form>");
    expect(html).not.toMatch(/<a |<img|<form|<input|href|src=/);
    expect(html).toContain("the docs");
  });
});

describe("the Routing & SDLC changes card", () => {
  const page = pageForEachTest();
  const snapshot = { etag: "e1", effective: { think: "big", flow_roles: { implementer: "small" } }, flow: { code_review: true },
    models: [{ alias: "big", model_id: "m-big" }, { alias: "small", model_id: "m-small" }] };

  it("tells a non-admin why there is nothing to propose", async () => {
    commandRoad({ gateway_get: ({ path }) => { throw new Error(path === "/v1/admin/routing" ? 'gateway 403: {"detail":{"code":"forbidden","message":"admins only"}}' : "x"); } });
    await page.render(<WithPrefs><RoutingChangesCard /></WithPrefs>);
    expect(page.host.textContent).toContain("Only org admins can propose routing or SDLC changes. Ask an org admin to change them.");
  });

  it("proposes a routing change once, shows the proposal, and refuses a foreign link", async () => {
    const proposal = { id: ID, diff: [{ key: "flow_roles.implementer", before: "small", after: "big" }], value_delta: { cost_line: "About the same" }, url: "https://evil.example/x" };
    const road = commandRoad({
      gateway_get: ({ path }) => (path === "/v1/admin/routing" ? JSON.stringify(snapshot) : JSON.stringify({ policy_epoch: 7 })),
      gateway_post: () => JSON.stringify(proposal),
      shell_open_url: null,
    });
    await page.render(<WithPrefs><RoutingChangesCard /></WithPrefs>);
    expect(page.host.textContent).toContain("Now: small = m-small");
    expect(page.host.textContent).toContain("The gateway serves the org's signed settings · epoch 7 (the agent verifies the signature)");
    const propose = page.button("Propose");
    expect(propose.disabled).toBe(true);
    const model = page.host.querySelector('[aria-label="Model"]');
    await act(async () => {
      model.value = "big";
      model.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(propose.disabled).toBe(false);
    await page.click(propose);
    const sent = road.calls.find(([n]) => n === "gateway_post")[1];
    expect(sent.path).toBe("/v1/admin/routing/proposals");
    expect(JSON.parse(sent.body)).toEqual({ changes: { routing: { flow_roles: { implementer: "big" } } }, base_etag: "e1", surface: "ostley" });
    expect(propose.disabled).toBe(true);
    expect(page.host.textContent).toContain("flow_roles.implementer: small = m-small → big = m-big");
    await page.click(page.button("Review and apply in browser ↗"));
    await flush();
    expect(page.host.textContent).toContain("That is not a Vemra proposal link, so it was not opened.");
    expect(road.names()).not.toContain("shell_open_url");
  });
});
