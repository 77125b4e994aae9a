// The page's preferences: one JSON object in local storage, laid over the defaults.
import { useMemo } from "react";
import { pageStorage, parseObject, readItem, storageKeys, writeItem } from "./storage.js";

export const PREFS_KEY = "nestrel-ostley.v2";
const LEGACY_LAST_PROJECT = "nestrel-ostley-last-project";
const LEGACY_ONBOARDED = "nestrel-ostley-onboarded";
const LEGACY_TILES = "nestrel-ostley-tiles:";

export function defaultPrefs() {
  return {
    lastProject: "",
    tiles: {},
    perm: "auto",
    safeCopy: true,
    orient: true,
    welcomeSeen: false,
    dismissedContinue: [],
    hiddenHistory: [],
    historyRemap: {},
    explore: false,
    appearance: "system",
    flowUnattended: true,
  };
}

export function readPrefs(storage = pageStorage()) {
  const stored = parseObject(readItem(storage, PREFS_KEY));
  return stored ? { ...defaultPrefs(), ...stored } : defaultPrefs();
}

export function setPrefs(partial, storage = pageStorage()) {
  const next = { ...readPrefs(storage), ...partial };
  writeItem(storage, PREFS_KEY, JSON.stringify(next));
  return next;
}

/**
 * Older releases kept three separate keys. When the preferences key is absent, their values are
 * carried over once; the old keys stay where they are.
 * @param {(text: string | null) => object} emptyTiles  the tile settings of an unreadable entry
 */
export function migrateLegacyPrefs(storage = pageStorage(), emptyTiles = () => ({})) {
  if (readItem(storage, PREFS_KEY) !== null) return false;
  const found = {};
  const last = readItem(storage, LEGACY_LAST_PROJECT);
  if (last !== null) found.lastProject = last;
  const onboarded = readItem(storage, LEGACY_ONBOARDED);
  if (onboarded !== null) found.welcomeSeen = onboarded === "1";
  const tiles = {};
  for (const key of storageKeys(storage)) {
    if (!key?.startsWith(LEGACY_TILES)) continue;
    tiles[key.slice(LEGACY_TILES.length)] = parseObject(readItem(storage, key)) ?? emptyTiles();
  }
  if (Object.keys(tiles).length) found.tiles = tiles;
  if (!Object.keys(found).length) return false;
  writeItem(storage, PREFS_KEY, JSON.stringify({ ...defaultPrefs(), ...found }));
  return true;
}

/**
 * The two preferences the history's rows depend on, the hidden list and the folder remaps, as one
 * value that keeps its identity for as long as their contents stay the same: a preference write
 * gives every value a new identity, and a long history should be sorted again only when these
 * change. `text` is the two in JSON, for telling them apart beyond one view's life.
 * @returns {{hidden: string[], remap: object, text: string}}
 */
export function useHistoryPrefs(prefs) {
  const text = JSON.stringify([prefs?.hiddenHistory ?? [], prefs?.historyRemap ?? {}]);
  return useMemo(() => {
    const [hidden, remap] = JSON.parse(text);
    return { hidden, remap, text };
  }, [text]);
}
