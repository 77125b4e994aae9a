// @vitest-environment jsdom
import { act } from "react";
import { describe, expect } from "vitest";
import { commandRoad as shell, flush, it, pageForEachTest } from "../testing/kit.jsx";
import { SignInScreen } from "./SignInScreen.jsx";

describe("SignInScreen", () => {
  const page = pageForEachTest();

  const button = (text) => page.button(text);
  const click = (text) => page.click(page.button(text));
  const type = async (input, value) => {
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };

  it("says in words that the keyring is locked or missing when the key can't be stored, its own text in the details", async () => {
    const raw = "Couldn't access platform secure storage: Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d";
    shell({ signin_capabilities: { sign_in: false }, save_credentials: () => { throw raw; } });
    await page.render(<SignInScreen onDone={() => {}} />);
    await type(page.host.querySelector('.fr-paste input[aria-label="API key"]'), "vmr_abc");
    await click("Save securely");
    const error = page.host.querySelector(".fr-error-line");
    expect(error.querySelector("p").textContent).toBe("Ostley couldn't reach your system keyring: it is locked or missing. Unlock it, or start a Secret Service such as GNOME Keyring, then try again.");
    expect(error.querySelector("details").textContent).toBe("Details" + raw);
  });

  it("draws the backticks of an error text as code", async () => {
    shell({ signin_capabilities: { sign_in: false }, import_nestrelctl_config: () => { throw "no ~/.nestrel/config — run `nestrelctl init` first"; } });
    await page.render(<SignInScreen onDone={() => {}} />);
    await click("Import from nestrelctl");
    const error = page.host.querySelector(".fr-error-line");
    expect(error.textContent).toBe("no ~/.nestrel/config — run nestrelctl init first");
    expect(error.querySelector("code").textContent).toBe("nestrelctl init");
  });

  it("checks a server typed on the paste card and then offers its browser sign-in", async () => {
    const back = shell({ signin_capabilities: ({ gatewayUrl }) => ({ sign_in: gatewayUrl.startsWith("http://127.0.0.1") }) });
    await page.render(<SignInScreen onDone={() => {}} />);
    expect(page.host.querySelector(".fr-paste")).not.toBeNull();
    expect(button("← Sign in with the browser instead")).toBeUndefined();

    const url = page.host.querySelector('.fr-paste input[aria-label="Gateway URL"]');
    await type(url, "http://127.0.0.1:4000");
    await act(async () => url.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await flush();
    expect(back.calls.map(([, args]) => args.gatewayUrl)).toEqual(["https://gateway.vemra.dev", "http://127.0.0.1:4000"]);
    expect(page.host.querySelector(".fr-paste")).not.toBeNull();
    await click("← Sign in with the browser instead");
    expect(page.host.querySelector(".fr-server").textContent).toContain("127.0.0.1:4000");
  });

  it.each([
    ["unreachable", () => { throw "signin:network"; },
      "Ostley asked gateway.vemra.dev whether it offers browser sign-in and couldn't reach it. Check your internet connection or the server address. Browser sign-in is offered as soon as a server that offers it answers: type its address in Gateway URL."],
    ["answering with an error", () => { throw "signin:server"; },
      "Ostley asked gateway.vemra.dev whether it offers browser sign-in and it answered with an error. Browser sign-in is offered as soon as a server that offers it answers: type its address in Gateway URL."],
    ["offering no browser sign-in", { sign_in: false }, "gateway.vemra.dev doesn't offer browser sign-in: paste a key from it."],
  ])("says what it tried on the paste card when the default server is %s", async (_, answer, said) => {
    shell({ signin_capabilities: answer });
    await page.render(<SignInScreen onDone={() => {}} />);
    await flush();
    expect(page.host.querySelector(".fr-check").textContent).toBe(said);
  });

  it("clears an import's error when the user moves on to another card", async () => {
    shell({ signin_capabilities: { sign_in: true }, import_nestrelctl_config: () => { throw "no ~/.nestrel/config"; } });
    await page.render(<SignInScreen onDone={() => {}} />);
    await click("Import from nestrelctl");
    expect(page.host.querySelector(".fr-error-line").textContent).toBe("no ~/.nestrel/config");
    await click("Paste a key instead");
    expect(page.host.querySelector(".fr-error-line")).toBeNull();
    await click("Import from nestrelctl");
    expect(page.host.querySelector(".fr-error-line")).not.toBeNull();
    await click("← Sign in with the browser instead");
    expect(page.host.querySelector(".fr-error-line")).toBeNull();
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
    await page.render(<SignInScreen onDone={() => {}} onSkip={() => {}} />);
    await click("Use a code instead");
    expect(page.host.querySelector(".fr-error h3").textContent).toBe("Code expired");
    expect(button("Use a code instead")).toBeUndefined();
    back.calls.length = 0;
    await click("Get a new code");
    expect(back.calls.map(([cmd]) => cmd)).toEqual(["signin_device_start", "signin_device_wait"]);
    expect(page.host.querySelector(".fr-user-code").textContent).toBe("CODE-2");
    expect(page.host.querySelector("#fr-title").textContent).toBe("Enter this code on the web");
  });

  it("cancels a pending wait when skipped or when it goes away", async () => {
    const back = shell({ signin_capabilities: { sign_in: true }, signin_start: { match_code: "M-1" }, signin_wait: "wait", signin_cancel: null });
    let skipped = 0;
    await page.render(<SignInScreen onDone={() => {}} onSkip={() => (skipped += 1)} />);
    await click("Sign in with Vemra");
    expect(page.host.querySelector(".fr-match .fr-code").textContent).toBe("M-1");
    await click("Skip for now");
    expect([skipped, back.calls.filter(([cmd]) => cmd === "signin_cancel").length]).toEqual([1, 1]);
  });

  it("shows the keychain card with the maker's prefix alone when the failure names no prefix", async () => {
    shell({ signin_capabilities: { sign_in: true }, signin_start: { match_code: "M" }, signin_wait: () => { throw "signin:keychain: locked"; } });
    await page.render(<SignInScreen onDone={() => {}} />);
    await click("Sign in with Vemra");
    const card = page.host.querySelector(".fr-keychain");
    expect(card.getAttribute("role")).toBe("alert");
    expect(card.textContent).toContain("Your key: vmr_…");
    expect(card.textContent).not.toContain("Mac");
  });
});
