// Comparing versions, and what an update offer says about itself: whether it must be installed and
// why.

const numberOf = (part) => {
  const digits = part.replace(/\D/g, "");
  return digits ? Number(digits) : 0;
};

/**
 * Whether version `a` is older than version `b`. Each dotted part counts by its digits alone
 * (0.1.60-beta is 0.1.60) and a missing part counts 0, so 1.2 and 1.2.0 are the same version.
 */
export function isOlderVersion(a, b) {
  const left = String(a).split(".").map(numberOf);
  const right = String(b).split(".").map(numberOf);
  for (let i = 0; i < Math.max(left.length, right.length); i += 1) {
    const x = left[i] ?? 0;
    const y = right[i] ?? 0;
    if (x !== y) return x < y;
  }
  return false;
}

/** The release record that came with an offer, when it is an object. */
const recordOf = (offer) => (offer?.rawJson && typeof offer.rawJson === "object" ? offer.rawJson : {});

/**
 * Whether an offer must be installed before the user may go on: the back end says the running
 * version is below the service's floor, or the release itself names a minimum the running version
 * is older than.
 */
export function isRequiredUpdate(offer, floor) {
  if (!offer) return false;
  if (floor?.below === true) return true;
  const minimum = recordOf(offer).min_supported;
  return typeof minimum === "string" && minimum !== "" && isOlderVersion(offer.currentVersion, minimum);
}

const REASON_LIMIT = 200;

/** The release's own words on why it is required: control characters out, trimmed, 200 characters at most. */
export function reasonLine(offer) {
  const reason = recordOf(offer).floor_reason;
  if (typeof reason !== "string") return "";
  const clean = reason.replace(/[\u0000-\u001f\u007f-\u009f]/g, "").trim();
  return Array.from(clean).slice(0, REASON_LIMIT).join("");
}
