// The hash router's two directions. A malformed hash never fails: it shows the home screen.

export const TASK_TABS = ["overview", "plan", "preview", "changes", "checks", "explore"];
export const TRANSCRIPT_SOURCES = ["nestrel", "claude", "codex"];
const PLAIN_ROUTES = ["knowledge", "reviews", "council", "settings", "help", "history", "mission"];
const FLOW_ID = /^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/;

const HOME = Object.freeze({ name: "home" });

function decode(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

function queryValue(query, key) {
  for (const pair of query.split("&")) {
    const at = pair.indexOf("=");
    const name = at < 0 ? pair : pair.slice(0, at);
    if (name === key) return decode(at < 0 ? "" : pair.slice(at + 1)) ?? "";
  }
  return null;
}

function projectRoute(rest) {
  const flow = /^([^/]*)\/flow\/(.*)$/.exec(rest);
  if (flow) {
    const path = decode(flow[1]);
    if (path !== null) {
      const id = flow[2];
      if (FLOW_ID.test(id) && !id.includes("..")) return { name: "flow", path, id };
      return { name: "project", path };
    }
  }
  if (rest.endsWith("/explore")) {
    const path = decode(rest.slice(0, -"/explore".length));
    return path === null ? HOME : { name: "explore", path };
  }
  const path = decode(rest);
  return path === null ? HOME : { name: "project", path };
}

/** @param {string} hash  the window's hash, with or without its leading "#" */
export function parseRoute(hash) {
  let text = String(hash ?? "");
  if (text.startsWith("#")) text = text.slice(1);
  const mark = text.indexOf("?");
  const pathPart = mark < 0 ? text : text.slice(0, mark);
  const query = mark < 0 ? "" : text.slice(mark + 1);
  const pieces = pathPart.split("/");
  if (pieces.length < 2) return HOME;
  const head = pieces[1];
  const rest = pieces.slice(2).join("/");

  if (head === "task" && rest) {
    const tab = queryValue(query, "tab");
    return TASK_TABS.includes(tab) ? { name: "task", id: rest, tab } : { name: "task", id: rest };
  }
  if (head === "project" && rest) return projectRoute(rest);
  if (head === "history" && rest) {
    const [source, ...others] = rest.split("/");
    const id = decode(others.join("/"));
    if (TRANSCRIPT_SOURCES.includes(source) && id) return { name: "transcript", source, id };
    return HOME;
  }
  if (PLAIN_ROUTES.includes(head) && !rest) return { name: head };
  return HOME;
}

/** The hash form of a route. */
export function routeHash(route) {
  const enc = encodeURIComponent;
  switch (route?.name) {
    case "task":
      return "#/task/" + route.id + (route.tab ? "?tab=" + route.tab : "");
    case "project":
      return "#/project/" + enc(route.path);
    case "explore":
      return "#/project/" + enc(route.path) + "/explore";
    case "flow":
      return "#/project/" + enc(route.path) + "/flow/" + route.id;
    case "transcript":
      return "#/history/" + route.source + "/" + enc(route.id);
    default:
      return PLAIN_ROUTES.includes(route?.name) ? "#/" + route.name : "#/";
  }
}
