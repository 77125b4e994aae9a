import { useRead } from "../../bridge/useRead.js";
import { taskApi } from "../taskApi.js";
import "./cards.css";

const SHOT_PREFIX = "screenshot: ";

/** The summary's lines that say something about the page (the screenshot's own line left out). */
export function inspectFacts(summary) {
  return String(summary ?? "").split("\n").map((l) => l.trim()).filter((l) => l && !l.startsWith(SHOT_PREFIX));
}

/** The screenshot's path: the entry's own field, else the summary's "screenshot: " line. */
export function inspectShotPath(entry) {
  if (typeof entry.screenshot === "string" && entry.screenshot.trim()) return entry.screenshot.trim();
  const line = String(entry.summary ?? "").split("\n").map((l) => l.trim()).find((l) => l.startsWith(SHOT_PREFIX));
  return line ? line.slice(SHOT_PREFIX.length).trim() : "";
}

/** The image as a data URL, or "" while it loads or when it cannot be read (no message then). */
const useImage = (path) => useRead(path, () => taskApi.image(path)).value ?? "";

/** What the agent saw when it opened the page in a browser. */
export function InspectCard({ entry }) {
  const [title, ...facts] = inspectFacts(entry.summary);
  const image = useImage(inspectShotPath(entry));
  return (
    <section className="inspect-card" aria-label="Checked the page">
      <p className="ic-head">
        <span className="pill ic-badge">Checked the page</span> <code>{entry.url}</code> <span className="muted">{entry.viewport}</span>
      </p>
      {title && <p className="ic-title">{title}</p>}
      {facts.length > 0 && <ul className="ic-facts">{facts.map((fact, i) => <li key={i}>{fact}</li>)}</ul>}
      {image && <img className="ic-shot" src={image} alt={`Screenshot of ${entry.url} at ${entry.viewport}`} />}
    </section>
  );
}
