import { groupStatusMark } from "../tasks/statusMark.js";
import { TaskStatusMark } from "../ui/TaskStatusMark.jsx";
import { homeRelativeWhen } from "./homeRecent.js";

const SHOWN = 3;

/** The project's three most recent tasks; a live one opens its page, a past one its transcript. */
export function HomeRecents({ name, items, go, now = Date.now() }) {
  if (!items.length) return null;
  const open = (item) => go(item.kind === "live" ? { name: "task", id: item.id } : { name: "transcript", source: item.source, id: item.id });
  return (
    <section className="home-recents" aria-label={"Recent in " + name}>
      <h2 className="home-recents-head">Recent in {name}</h2>
      {items.slice(0, SHOWN).map((item) => (
        <button type="button" key={item.key} className="home-recent" onClick={() => open(item)}>
          <TaskStatusMark mark={item.mark ?? groupStatusMark(item.status)} compact />
          <span className="home-recent-title">{item.title}</span>
          <span className="muted small">{homeRelativeWhen(item.when, now, item.status === "running" || item.status === "needs-you")}</span>
        </button>
      ))}
    </section>
  );
}
