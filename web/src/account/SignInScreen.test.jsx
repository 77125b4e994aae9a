// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { SignInScreen } from "./SignInScreen.jsx";

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

// The command road: answers by name (a function gets the arguments, a thrown value fails, "wait"
// waits for the test).
function shell(table) {
  const calls = [];
  const waits = {};
  window.__ostley_post = async ({ cmd, args }) => {
    calls.push([cmd, args]);
    let entry = table[cmd];
    if (entry === "wait") entry = await new Promise((resolve, reject) => (waits[cmd] = { resolve, reject }));
    const value = typeof entry === "function" ? await entry(args) : entry;
    return value === undefined ? "" : JSON.stringify(value);
  };
  return { calls, waits };
}

describe("SignInScreen", () => {
  let host;
  let root;
  beforeEach(() => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    delete window.__ostley_post;
  });

  const button = (text) => [...host.querySelectorAll("button")].find((b) => b.textContent === text);
  const click = async (text) => {
    await act(async () => button(text).click());
    await flush();
  };
  const type = async (input, value) => {
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };

  it("checks a server typed on the paste card and then offers its browser sign-in", async () => {
    const back = shell({ signin_capabilities: ({ gatewayUrl }) => ({ sign_in: gatewayUrl.startsWith("http://127.0.0.1") }) });
    await act(async () => root.render(<SignInScreen onDone={() => {}} />));
    await flush();
    expect(host.querySelector(".fr-paste")).not.toBeNull();
    expect(button("← Sign in with the browser instead")).toBeUndefined();

    const url = host.querySelector('.fr-paste input[aria-label="Gateway URL"]');
    await type(url, "http://127.0.0.1:4000");
    await act(async () => url.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await flush();
    expect(back.calls.map(([, args]) => args.gatewayUrl)).toEqual(["https://gateway.vemra.dev", "http://127.0.0.1:4000"]);
    expect(host.querySelector(".fr-paste")).not.toBeNull();
    await click("← Sign in with the browser instead");
    expect(host.querySelector(".fr-server").textContent).toContain("127.0.0.1:4000");
  });

  it("retries a failed device sign-in with the device flow, and shows the code card", async () => {
    let starts = 0;
    const back = shell({
      signin_capabilities: { sign_in: true },
      signin_device_start: () => ({ user_code: `CODE-${++starts}`, verification_uri: "https://g/device" }),
      signin_device_wait: () => {
        if (starts === 1) throw "signin:expired";
        return new Promise(() => {});
      },
    });
    await act(async () => root.render(<SignInScreen onDone={() => {}} onSkip={() => {}} />));
    await flush();
    await click("Use a code instead");
    expect(host.querySelector(".fr-error h3").textContent).toBe("Code expired");
    expect(button("Use a code instead")).toBeUndefined();
    back.calls.length = 0;
    await click("Get a new code");
    expect(back.calls.map(([cmd]) => cmd)).toEqual(["signin_device_start", "signin_device_wait"]);
    expect(host.querySelector(".fr-user-code").textContent).toBe("CODE-2");
    expect(host.querySelector("#fr-title").textContent).toBe("Enter this code on the web");
  });

  it("cancels a pending wait when skipped or when it goes away", async () => {
    const back = shell({ signin_capabilities: { sign_in: true }, signin_start: { match_code: "M-1" }, signin_wait: "wait", signin_cancel: null });
    let skipped = 0;
    await act(async () => root.render(<SignInScreen onDone={() => {}} onSkip={() => (skipped += 1)} />));
    await flush();
    await click("Sign in with Vemra");
    expect(host.querySelector(".fr-match .fr-code").textContent).toBe("M-1");
    await click("Skip for now");
    expect([skipped, back.calls.filter(([cmd]) => cmd === "signin_cancel").length]).toEqual([1, 1]);
  });

  it("shows the keychain card with the maker's prefix alone when the failure names no prefix", async () => {
    shell({ signin_capabilities: { sign_in: true }, signin_start: { match_code: "M" }, signin_wait: () => { throw "signin:keychain: locked"; } });
    await act(async () => root.render(<SignInScreen onDone={() => {}} />));
    await flush();
    await click("Sign in with Vemra");
    const card = host.querySelector(".fr-keychain");
    expect(card.getAttribute("role")).toBe("alert");
    expect(card.textContent).toContain("Your key: vmr_…");
    expect(card.textContent).not.toContain("Mac");
  });
});
