import { describe, expect, it } from "vitest";
import { createSignInFlow } from "./signInFlow.js";

// A back end whose commands answer from a table; a function entry gets the arguments, a pending
// entry waits until the test settles it.
function backEnd(table) {
  const calls = [];
  const waits = {};
  const call = (name, args) => {
    calls.push([name, args]);
    const entry = table[name];
    if (entry === "wait") return new Promise((resolve, reject) => (waits[name] = { resolve, reject }));
    if (entry instanceof Error || typeof entry === "string") return Promise.reject(entry);
    return Promise.resolve(typeof entry === "function" ? entry(args) : entry);
  };
  return { call, calls, waits };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

function flowWith(table) {
  const back = backEnd(table);
  const phases = [];
  const flow = createSignInFlow(back.call, (p) => phases.push(p));
  return { flow, back, phases };
}

describe("sign-in flow", () => {
  it("stays on paste when the server offers no browser sign-in, or the capabilities fail", async () => {
    for (const answer of [{ sign_in: false }, "gateway 500: x"]) {
      const { flow } = flowWith({ signin_capabilities: answer });
      await flow.checkServer("https://g");
      expect(flow.state.phase).toEqual({ k: "paste" });
      expect(flow.state.canSignIn).toBe(false);
    }
  });

  it("keeps the paste card when the user typed before the answer came", async () => {
    const { flow } = flowWith({ signin_capabilities: { sign_in: true } });
    flow.typed();
    await flow.checkServer("https://g");
    expect(flow.state.phase).toEqual({ k: "paste" });
    expect(flow.state.canSignIn).toBe(true);
  });

  it("applies only the latest server check: a slow answer for the default is dropped", async () => {
    const { flow, back } = flowWith({ signin_capabilities: "wait" });
    const first = flow.checkServer("https://default");
    const firstWait = back.waits.signin_capabilities;
    const second = flow.checkServer("http://127.0.0.1:9");
    back.waits.signin_capabilities.resolve({ sign_in: true });
    await second;
    firstWait.reject("signin:network");
    await first;
    expect([flow.state.canSignIn, flow.state.phase]).toEqual([true, { k: "choose" }]);
  });

  it("goes through waiting to done with the success label", async () => {
    const { flow, back, phases } = flowWith({
      signin_start: { match_code: "AB-12" },
      signin_wait: { account: { email: "a@x.io" }, org: { name: "Acme" } },
    });
    await flow.browser("https://g", false);
    expect(phases).toEqual([{ k: "waiting", matchCode: "AB-12" }, { k: "done", label: "Signed in as a@x.io (Acme)" }]);
    expect(back.calls[0]).toEqual(["signin_start", { gatewayUrl: "https://g", signup: false }]);
  });

  it("cancels a waiting browser flow when the device flow starts; its late cancel leaves the code card", async () => {
    const { flow, back } = flowWith({
      signin_start: { match_code: "M" },
      signin_wait: "wait",
      signin_cancel: null,
      signin_device_start: { user_code: "WXYZ", verification_uri: "https://g/device" },
      signin_device_wait: "wait",
    });
    const browser = flow.browser("https://g", false);
    await flush();
    const device = flow.device("https://g");
    await flush();
    expect(back.calls.map((c) => c[0])).toContain("signin_cancel");
    back.waits.signin_wait.reject("signin:cancelled");
    await browser;
    expect(flow.state.phase).toEqual({ k: "code", userCode: "WXYZ", uri: "https://g/device" });
    back.waits.signin_device_wait.reject("signin:expired");
    await device;
    expect(flow.state.phase).toEqual({ k: "error", code: "expired", from: "device" });
  });

  it("repeats the sign-up on a retry without a flag", async () => {
    const { flow, back } = flowWith({ signin_start: "signin:network" });
    await flow.browser("https://g", true);
    expect(flow.state.phase).toEqual({ k: "error", code: "network", from: "pkce" });
    await flow.browser("https://g");
    expect(back.calls.filter((c) => c[0] === "signin_start").map((c) => c[1].signup)).toEqual([true, true]);
  });

  it("turns a keychain failure into the keychain card, then retries and copies", async () => {
    const { flow } = flowWith({
      signin_start: { match_code: "M" },
      signin_wait: "signin:keychain prefix=0a1b2c3d: locked",
      signin_copy_key: null,
      signin_keychain_retry: null,
      account_fetch: "signin:network",
    });
    await flow.browser("https://g", false);
    expect(flow.state.phase).toEqual({ k: "keychain", prefix: "0a1b2c3d", copied: false });
    await flow.copyKey();
    expect(flow.state.phase.copied).toBe(true);
    await flow.keychainRetry();
    expect(flow.state.phase).toEqual({ k: "done", label: "Signed in as your account" });
  });
});
