// Addresses of task pages served through the shell's preview scheme.

/** The base URL of the `vemra-preview` scheme, with an empty path. */
export function previewBaseUrl() {
  return "vemra-preview://localhost/";
}

/**
 * The address of a preview page: the base, the token, then each segment of `rel`, all URI-encoded.
 * @param {string} base
 * @param {{token: string, rel: string}} address
 */
export function previewUrl(base, address) {
  const root = base.endsWith("/") ? base : base + "/";
  const rel = address.rel.split("/").map(encodeURIComponent).join("/");
  return root + encodeURIComponent(address.token) + "/" + rel;
}
