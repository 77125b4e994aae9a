// The page-wide list of preview servers this page started, which the background panel shows and
// stops. One entry per workspace folder: adding a key again replaces its entry at the end.

let servers = [];
const listeners = new Set();

function tell() {
  for (const listener of listeners) listener(servers);
}

/** The running preview servers: `key` (the workspace folder), `url`, `label`, optional `taskId`. */
export const runningPreviewServers = {
  list: () => servers,
  add(entry) {
    servers = [...servers.filter((s) => s.key !== entry.key), entry];
    tell();
  },
  remove(key) {
    if (!servers.some((s) => s.key === key)) return;
    servers = servers.filter((s) => s.key !== key);
    tell();
  },
  subscribe(listener) {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};
