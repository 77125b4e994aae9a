import { useState } from "react";
import { resetShortcutBindings, setShortcutBinding, SHORTCUTS, shortcutBinding, storedShortcutBindings } from "../shell/shortcuts.js";
import { shortcutLabel } from "../sidebar/Sidebar.jsx";
import { SettingsCard } from "./SettingsCard.jsx";

const MODIFIERS = ["Control", "Meta", "Shift", "Alt"];

/**
 * The binding a key press records, or null for a press to ignore (a modifier alone) and "cancel"
 * for Escape.
 */
export function capturedBinding(event) {
  if (event.key === "Escape") return "cancel";
  if (MODIFIERS.includes(event.key)) return null;
  let text = "";
  if (event.metaKey || event.ctrlKey) text += "⌘";
  if (event.shiftKey) text += "⇧";
  if (event.altKey) text += "Option+";
  const key = event.key;
  if (key === " " || key === "Spacebar") text += "Space";
  else if (key === "Enter") text += "⏎";
  else if (key === "Esc") text += "Esc";
  else if ([...key].length === 1) text += key.toUpperCase();
  else text += key;
  return text;
}

export function ShortcutsCard() {
  const [capturing, setCapturing] = useState("");
  // The bindings live in local storage; this counter redraws the rows after a change.
  const [, setRevision] = useState(0);
  const stored = Object.keys(storedShortcutBindings()).length > 0;
  const onKeyDown = (id) => (event) => {
    if (capturing !== id) return;
    event.preventDefault();
    event.stopPropagation();
    const binding = capturedBinding(event);
    if (binding === null) return;
    if (binding !== "cancel") setShortcutBinding(id, binding);
    setCapturing("");
    setRevision((n) => n + 1);
  };
  return (
    <SettingsCard title="Keyboard shortcuts" className="settings-shortcuts">
      <ul className="settings-shortcut-list">
        {SHORTCUTS.map((s) => (
          <li key={s.id} className="settings-shortcut">
            <span className="settings-shortcut-desc">{s.description}</span>
            <button type="button" className={"kbd-button" + (capturing === s.id ? " is-capturing" : "")}
              aria-label={capturing === s.id ? undefined : `${s.description}: ${shortcutLabel(shortcutBinding(s.id))}`}
              onClick={() => setCapturing(s.id)} onKeyDown={onKeyDown(s.id)} onBlur={() => capturing === s.id && setCapturing("")}>
              {capturing === s.id ? "Press keys…" : shortcutLabel(shortcutBinding(s.id))}
            </button>
          </li>
        ))}
      </ul>
      <p className="muted small">Click a key to change it, then press the new shortcut. Esc cancels.</p>
      <div className="row">
        <button type="button" aria-label="Reset keyboard shortcuts" disabled={!stored}
          onClick={() => { resetShortcutBindings(); setRevision((n) => n + 1); }}>Reset to defaults</button>
      </div>
    </SettingsCard>
  );
}
