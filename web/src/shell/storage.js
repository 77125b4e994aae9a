// Local storage that fails quietly: a storage that cannot be read behaves as empty, writes that
// fail are ignored.

export function pageStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readItem(storage, key) {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeItem(storage, key, value) {
  try {
    storage?.setItem(key, value);
  } catch {
    // ignored: the preference simply is not kept
  }
}

export function removeItem(storage, key) {
  try {
    storage?.removeItem(key);
  } catch {
    // ignored
  }
}

export function storageKeys(storage) {
  try {
    const keys = [];
    for (let i = 0; i < (storage?.length ?? 0); i++) keys.push(storage.key(i));
    return keys;
  } catch {
    return [];
  }
}

export function parseObject(text) {
  try {
    const value = JSON.parse(text ?? "null");
    return value && typeof value === "object" && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}
