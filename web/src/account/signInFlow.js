// The controller behind the sign-in screen: one attempt at a time, serialised by a generation
// counter; a late answer of a cancelled attempt is dropped.
import { keychainPrefix, signinCode, successLabel } from "./signinErrors.js";

export function createSignInFlow(call, onPhase) {
  // `checked` is the last server check: its address, whether it offers browser sign-in and, when
  // the check failed, the failure's sign-in code.
  const state = { phase: { k: "paste" }, canSignIn: false, generation: 0, pending: false, typed: false, signup: false, checks: 0, checked: null };
  const set = (phase) => {
    state.phase = phase;
    onPhase(phase);
  };

  function cancel() {
    state.generation += 1;
    if (state.pending) {
      state.pending = false;
      call("signin_cancel", {}).catch(() => {});
    }
  }

  function fail(failure, from) {
    const code = signinCode(failure) ?? "unknown";
    if (code === "cancelled") return;
    if (code === "keychain") set({ k: "keychain", prefix: keychainPrefix(failure), copied: false });
    else set({ k: "error", code, from });
  }

  async function run(from, start, toPhase, wait) {
    cancel();
    const generation = state.generation;
    state.pending = true;
    try {
      const started = await call(start.name, start.args);
      if (generation !== state.generation) return;
      set(toPhase(started ?? {}));
      const result = await call(wait, {});
      state.pending = false;
      if (generation === state.generation) set({ k: "done", label: successLabel(result) });
    } catch (failure) {
      if (generation !== state.generation) return;
      state.pending = false;
      fail(failure, from);
    }
  }

  return {
    state,
    async checkServer(gatewayUrl) {
      // Only the latest check counts: a slow answer for an address the user has left is dropped.
      const check = ++state.checks;
      let offered = false;
      let failed = null;
      try {
        offered = (await call("signin_capabilities", { gatewayUrl }))?.sign_in === true;
      } catch (failure) {
        offered = false;
        failed = signinCode(failure) ?? "unknown";
      }
      if (check !== state.checks) return;
      state.canSignIn = offered;
      state.checked = { url: gatewayUrl, offered, failed };
      if (state.phase.k !== "paste" && state.phase.k !== "choose") return;
      // After typing the card stays, but it is shown again so it can offer the browser instead.
      set(state.typed ? { ...state.phase } : { k: offered ? "choose" : "paste" });
    },
    typed() {
      state.typed = true;
    },
    browser(gatewayUrl, signup) {
      if (typeof signup === "boolean") state.signup = signup;
      return run("pkce", { name: "signin_start", args: { gatewayUrl, signup: state.signup } },
        (s) => ({ k: "waiting", matchCode: String(s.match_code ?? "") }), "signin_wait");
    },
    device(gatewayUrl) {
      return run("device", { name: "signin_device_start", args: { gatewayUrl } },
        (s) => ({ k: "code", userCode: String(s.user_code ?? ""), uri: String(s.verification_uri ?? "") }), "signin_device_wait");
    },
    paste() {
      cancel();
      set({ k: "paste" });
    },
    back() {
      cancel();
      set({ k: state.canSignIn ? "choose" : "paste" });
    },
    async keychainRetry() {
      try {
        await call("signin_keychain_retry", {});
      } catch (failure) {
        fail(failure, "pkce");
        return;
      }
      let me = null;
      try {
        me = (await call("account_fetch", {}))?.me ?? null;
      } catch {
        me = null;
      }
      set({ k: "done", label: successLabel(me) });
    },
    async copyKey() {
      try {
        await call("signin_copy_key", {});
      } catch {
        return;
      }
      if (state.phase.k === "keychain") set({ ...state.phase, copied: true });
    },
    cancel,
    leave() {
      if (state.pending) cancel();
    },
  };
}
