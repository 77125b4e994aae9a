import { describe, expect, it } from "vitest";
import { platformWords } from "./platformWords.js";
import { existingCloneFolder, keychainPrefix, maskedKey, signinCode, signinErrorText, successLabel } from "./signinErrors.js";

describe("sign-in errors", () => {
  it.each([
    ["signin:expired", "expired"],
    ["signin:bind_failed", "bind_failed"],
    ["signin:keychain prefix=0a1b2c3d: locked", "keychain"],
    ["signin:no_pending_key", "unknown"],
    [new Error("signin:denied"), "denied"],
    ["network down", null],
    ["x signin:expired", null],
  ])("%s reads as %s", (failure, code) => {
    expect(signinCode(failure)).toBe(code);
  });

  it("shows an unknown code as something went wrong", () => {
    expect(signinErrorText("whatever")).toEqual({
      title: "Something went wrong",
      body: "Sign-in didn't finish. Try again, or paste a key instead.",
      retry: "Try again",
    });
  });

  it("names this computer and its keyring on Linux, never a Mac", () => {
    const linux = platformWords("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15");
    expect(linux.device).toBe("this computer");
    expect(signinErrorText("bind_failed", linux).body).toBe("Ostley couldn't listen for the browser on this computer. Use a code instead.");
    expect(signinErrorText("keychain", linux).body).not.toMatch(/Mac/);
    expect(platformWords("Mozilla/5.0 (Windows NT 10.0)").store).toBe("Windows Credential Manager");
  });

  it("takes the key prefix of a keychain failure and masks it", () => {
    expect(keychainPrefix("signin:keychain prefix=0a1b2c3d: locked")).toBe("0a1b2c3d");
    expect(keychainPrefix("signin:keychain: locked")).toBe("");
    expect(maskedKey("0a1b2c3d")).toBe("vmr_0a1b2c3d_…");
    expect(maskedKey("")).toBe("vmr_…");
  });

  it.each([
    [{ account: { email: "a@x.io", new: true }, org: { name: "Acme" } }, "Account created for a@x.io (Acme)"],
    [{ account: { new: true } }, "Account created for you"],
    [{ account: { email: "a@x.io" }, org: {} }, "Signed in as a@x.io"],
    [null, "Signed in as your account"],
  ])("labels %j as %s", (result, label) => {
    expect(successLabel(result)).toBe(label);
  });

  it("reads the folder of a refused clone, a drive colon included", () => {
    const tail = " — open it, re-clone over it, or clone under a new name";
    expect(existingCloneFolder(`EXISTS:/home/u/app:a folder already exists at /home/u/app${tail}`)).toBe("/home/u/app");
    expect(existingCloneFolder(`EXISTS:C:\\r\\app:a folder already exists at C:\\r\\app${tail}`)).toBe("C:\\r\\app");
    expect(existingCloneFolder("fatal: no")).toBeNull();
  });
});
