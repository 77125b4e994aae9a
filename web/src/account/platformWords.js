// The words this page uses for the computer and its credential store. Linux is named as such,
// never as a Mac.

const WORDS = {
  windows: {
    device: "this PC",
    store: "Windows Credential Manager",
    look: "your system's appearance and its contrast themes",
  },
  mac: { device: "this Mac", store: "your macOS Keychain", look: "your system's appearance" },
  linux: { device: "this computer", store: "your system keyring", look: "your system's appearance" },
};

/** @param {string} [userAgent] */
export function platformKind(userAgent = globalThis.navigator?.userAgent ?? "") {
  if (/windows/i.test(userAgent)) return "windows";
  if (/mac os|macintosh|iphone|ipad/i.test(userAgent)) return "mac";
  return "linux";
}

const SURFACES = { windows: "ostley-windows", mac: "ostley-mac", linux: "ostley-linux" };

/** The client surface this page reports to the service, as the back end names it too. */
export function clientSurface(userAgent) {
  return SURFACES[platformKind(userAgent)];
}

export function platformWords(userAgent) {
  const kind = platformKind(userAgent);
  return { kind, ...WORDS[kind] };
}
