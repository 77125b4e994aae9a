import { createContext, useCallback, useContext } from "react";
import { openExternal } from "../bridge/index.js";
import { classifyLink } from "./links.js";

const openQuietly = (url) => {
  openExternal(url).catch(() => {});
};

const DEFAULT_HANDLERS = { open: openQuietly, preview: openQuietly, file: () => {} };

/** Screens that know what to do with files and previews supply handlers here. */
export const LinkHandlersContext = createContext(null);

/** Routes a target to the first handler that exists: the renderer's, the screen's, the default. */
export function routeLink(target, own, shared) {
  const pick = (name) => own?.[name] ?? shared?.[name] ?? DEFAULT_HANDLERS[name];
  if (!target) return;
  if (target.kind === "file") pick("file")(target.path, target.line);
  else if (target.kind === "preview") pick("preview")(target.url);
  else pick("open")(target.url);
}

/** A click handler for a container of rendered HTML: the browser never follows a link itself. */
export function useLinkRouting(handlers, basePath) {
  const shared = useContext(LinkHandlersContext);
  return useCallback(
    (event) => {
      const anchor = event.target?.closest?.("a[href]");
      if (!anchor || !event.currentTarget.contains(anchor)) return;
      event.preventDefault();
      routeLink(classifyLink(anchor.getAttribute("href"), basePath), handlers, shared);
    },
    [handlers, shared, basePath],
  );
}
