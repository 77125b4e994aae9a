import { Tooltip } from "../primitives/Tooltip.jsx";
import { useMenuController } from "../primitives/useMenuController.js";

export const ACCESS = {
  manual: { label: "Ask before changes", note: "It asks before editing files or running commands", why: "Ask before changes: the agent asks you before it edits files or runs commands." },
  auto: { label: "Full access", note: "It edits and runs without asking", why: "Full access: the agent edits files and runs commands without asking you first." },
};

/** What the agent may do without asking; the choice applies to every later task. */
export function AccessMenu({ perm, onChange }) {
  const menu = useMenuController();
  const mode = perm === "manual" ? "manual" : "auto";
  return (
    <span className="access-wrap" ref={menu.containerRef}>
      <Tooltip text={"What the agent may do without asking. " + ACCESS[mode].why}>
        <button type="button" className={"composer-access" + (mode === "auto" ? " full" : "")} aria-haspopup="menu" aria-expanded={menu.open}
          ref={menu.triggerRef} onClick={menu.toggle} onKeyDown={menu.onTriggerKeyDown}>
          {ACCESS[mode].label} ▾
        </button>
      </Tooltip>
      {menu.open && (
        <div className={"menu access-menu" + (menu.up ? " up" : "")} role="menu" aria-label="Access" ref={menu.menuRef} onKeyDown={menu.onMenuKeyDown}>
          {["manual", "auto"].map((m) => (
            <button type="button" key={m} role="menuitemradio" aria-checked={m === mode} onClick={() => { onChange(m); menu.close(true); }}>
              {ACCESS[m].label} <span className="muted small">{ACCESS[m].note}</span>
            </button>
          ))}
        </div>
      )}
    </span>
  );
}
