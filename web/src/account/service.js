// Settings that name the maker's service: the key prefix the back end checks, the default gateway
// and the web site the account pages link to.
export const SERVICE_KEY_PREFIX = "vmr_";
export const DEFAULT_GATEWAY_URL = "https://gateway.vemra.dev";
export const SITE_URL = "https://vemra.dev";

/**
 * The web site of the service a gateway belongs to, where its account pages are: the gateway's own
 * origin without a leading "gateway." label (the default gateway's site is SITE_URL that way, and
 * a gateway on this computer serves its own pages). An address that is not a URL gives SITE_URL.
 */
export function siteFor(gatewayUrl) {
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

/**
 * Where a user whose version the service no longer supports gets the program: the maker's Linux
 * download page. The update gate opens only this address, never one it was sent.
 */
export const DOWNLOAD_URL = SITE_URL + "/downloads/linux";
