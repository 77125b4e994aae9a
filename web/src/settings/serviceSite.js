// The web site of the service the user is signed in to, where its dashboard pages are.
import { SITE_URL } from "../account/service.js";

/**
 * The gateway's own origin without a leading "gateway." label (the default gateway's site is
 * SITE_URL that way, and a gateway on this computer serves its own pages); SITE_URL for an address
 * that is not an http or https URL.
 */
export function serviceSite(gatewayUrl) {
  let url;
  try {
    url = new URL(String(gatewayUrl ?? ""));
  } catch {
    return SITE_URL;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return SITE_URL;
  const host = url.host.startsWith("gateway.") ? url.host.slice("gateway.".length) : url.host;
  return `${url.protocol}//${host}`;
}

/** Where users write to for support. */
export const SUPPORT_EMAIL = "support@vemra.dev";
