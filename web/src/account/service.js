// Settings that name the maker's service: the key prefix the back end checks, the default gateway
// and the web site the account pages link to.
export const SERVICE_KEY_PREFIX = "vmr_";
export const DEFAULT_GATEWAY_URL = "https://gateway.vemra.dev";
export const SITE_URL = "https://vemra.dev";
export const DEVICES_URL = SITE_URL + "/devices";
