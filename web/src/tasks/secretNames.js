// Whether a variable, key or field name names a secret.

const TAIL_WORDS = ["value", "b64", "base64", "enc", "encrypted", "plain", "raw"];
const KEY_OWNERS = ["api", "access", "private", "secret", "signing", "encryption", "master", "client", "account",
  "license", "service", "auth", "session", "app", "shared"];
const PLAIN_KEY_OWNERS = ["max", "min", "sort", "primary", "foreign", "partition", "cache", "group", "hot", "short",
  "lookup", "index", "unique", "idempotency", "public", "map", "dict", "row", "column", "react", "object", "hash",
  "composite", "natural", "cursor"];

export function nameWords(name) {
  return name
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .toLowerCase()
    .split(/[\s_-]+/)
    .filter(Boolean);
}

function isPasswordish(word) {
  return (
    word.endsWith("password") || word.endsWith("passwd") || ["pwd", "pass", "sshpass", "pgpass", "credential", "credentials"].includes(word) ||
    word.endsWith("token")
  );
}

export function isSecretName(name) {
  const text = String(name ?? "");
  if (text === "PWD" || text === "OLDPWD") return false;
  const words = nameWords(text);
  if (!words.length) return false;
  const upper = text === text.toUpperCase();
  if (words.some((w) => w.includes("secret"))) return true;
  for (let i = 0; i < words.length; i++) {
    if (isPasswordish(words[i]) && words.slice(i + 1).every((w) => TAIL_WORDS.includes(w))) return true;
  }
  if (upper && words.length >= 2 && words[words.length - 1] === "auth") return true;

  const last = words[words.length - 1];
  if (!["key", "apikey", "accesskey", "privatekey"].includes(last)) {
    return words.some((w, i) => (w === "private" || w === "api") && words[i + 1] === "key");
  }
  if (last !== "key") return true;
  if (words.length === 1) return false;
  const owner = words[words.length - 2];
  if (KEY_OWNERS.includes(owner)) return true;
  return upper && !PLAIN_KEY_OWNERS.includes(owner);
}
