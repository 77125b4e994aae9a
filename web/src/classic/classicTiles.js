// The classic task board keeps each folder's tile settings under a key of its own per folder.
import { useCallback, useState } from "react";
import { pageStorage, parseObject, readItem, writeItem } from "../shell/storage.js";
import { readTilesPrefs } from "../tiles/tiles.js";

export const TILES_KEY = "nestrel-ostley-tiles:";

export const readClassicTiles = (folder, storage = pageStorage()) => readTilesPrefs(parseObject(readItem(storage, TILES_KEY + folder)));

/** Merges the change into the folder's stored settings and writes them at once; answers the new settings. */
export function writeClassicTiles(folder, partial, storage = pageStorage()) {
  const stored = parseObject(readItem(storage, TILES_KEY + folder)) ?? {};
  const next = { ...stored, ...partial };
  writeItem(storage, TILES_KEY + folder, JSON.stringify(next));
  return readTilesPrefs(next);
}

/** A folder's tile settings and their writer. */
export function useClassicTiles(folder) {
  const [shown, setShown] = useState(() => ({ folder, prefs: readClassicTiles(folder) }));
  let prefs = shown.prefs;
  if (shown.folder !== folder) {
    prefs = readClassicTiles(folder);
    setShown({ folder, prefs });
  }
  const change = useCallback((partial) => setShown({ folder, prefs: writeClassicTiles(folder, partial) }), [folder]);
  return [prefs, change];
}
