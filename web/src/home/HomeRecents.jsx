import { homeRelativeWhen } from "./homeRecent.js";

const DOTS = {
  running: ["run", "Running"], "needs-you": ["needs", "Needs you"], paused: ["paused", "Paused"],
  done: ["ok", "Done"], failed: ["fail", "Failed"], stopped: ["paused", "Stopped"],
};
const SHOWN = 3;

/** The project's three most recent tasks; a live one opens its page, a past one its transcript. */
export function HomeRecents({ name, items, go, now = Date.now() }) {
  if (!items.length) return null;
  const open = (item) => go(item.kind === "live" ? { name: "task", id: item.id } : { name: "transcript", source: item.source, id: item.id });
  return (
    <section className="home-recents" aria-label={"Recent in " + name}>
      <h2 className="home-recents-head">Recent in {name}</h2>
      {items.slice(0, SHOWN).map((item) => {
        const [dot, label] = DOTS[item.status] ?? DOTS.done;
        return (
          <button type="button" key={item.key} className="home-recent" onClick={() => open(item)}>
            <span className={"dot " + dot} role="img" aria-label={label} />
            <span className="home-recent-title">{item.title}</span>
            <span className="muted small">{homeRelativeWhen(item.when, now, item.status === "running" || item.status === "needs-you")}</span>
          </button>
        );
      })}
    </section>
  );
}
