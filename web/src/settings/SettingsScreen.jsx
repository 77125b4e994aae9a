import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { AccountCard } from "../account/AccountCard.jsx";
import { EmptyState } from "../ui/EmptyState.jsx";
import { AgentRepliesCard, SkillsCard } from "./AgentCards.jsx";
import { AppearanceCard } from "./AppearanceCard.jsx";
import { ExplainProfileCard } from "./ExplainProfileCard.jsx";
import { GatewayCard, ResetCard } from "./GatewayCards.jsx";
import { LayoutCard } from "./LayoutCard.jsx";
import { SessionHistoryCards } from "./HistoryCards.jsx";
import { RoutingChangesCard } from "./RoutingCard.jsx";
import { SETTINGS_CARDS, SETTINGS_GROUPS, shownCards } from "./settingsCards.js";
import { askedSettingsCard, settingsCardShown } from "./settingsFocus.js";
import { ShortcutsCard } from "./ShortcutsCard.jsx";
import { AdvancedCard, WindowsCard } from "./TaskCards.jsx";
import { BugReportCard, UsageCard } from "./UsageCards.jsx";
import "./settings.css";

// The cards this page draws, by id. A card of the table that is not built yet has no entry: its
// place stays empty and a search never finds it.
const CARD_VIEWS = {
  account: AccountCard,
  gateway: GatewayCard,
  reset: ResetCard,
  skills: SkillsCard,
  replies: AgentRepliesCard,
  explain: ExplainProfileCard,
  routing: RoutingChangesCard,
  appearance: AppearanceCard,
  layout: LayoutCard,
  shortcuts: ShortcutsCard,
  advanced: AdvancedCard,
  windows: WindowsCard,
  history: SessionHistoryCards,
  usage: UsageCard,
  bugReport: BugReportCard,
};

const groupOf = Object.fromEntries(SETTINGS_CARDS.map((c) => [c.id, c.group]));

/** The Settings page: a search over the cards, the sections beside them, and the cards by group. */
export function SettingsScreen() {
  const [query, setQuery] = useState("");
  const [group, setGroup] = useState("");
  const [focusCard] = useState(askedSettingsCard);
  const field = useRef(null);
  const content = useRef(null);
  const present = Object.keys(CARD_VIEWS);
  const shown = useMemo(() => shownCards(query, group, present), [query, group]); // eslint-disable-line react-hooks/exhaustive-deps
  const searching = query.trim() !== "";
  // The cards are made once: a keystroke redraws the page's frame, never a card, and a hidden
  // card keeps its state.
  const views = useMemo(() => Object.fromEntries(present.map((id) => {
    const View = CARD_VIEWS[id];
    return [id, <View />];
  })), []); // eslint-disable-line react-hooks/exhaustive-deps

  // A page that sent the user to one card: its group is chosen and the card comes into view.
  useLayoutEffect(() => {
    if (!focusCard) return;
    settingsCardShown(focusCard);
    if (!CARD_VIEWS[focusCard]) return;
    setGroup(groupOf[focusCard] ?? "");
    const card = content.current?.querySelector(`[data-card="${focusCard}"]`);
    card?.scrollIntoView?.({ block: "start" });
    card?.querySelector("input, button, select")?.focus({ preventScroll: true });
  }, [focusCard]);

  const choose = (id) => {
    setGroup(id);
    setQuery("");
  };
  const clearSearch = () => {
    setQuery("");
    field.current?.focus();
  };
  return (
    <div className="surface settings settings-v2">
      <div className="surface-head settings-head">
        <h1 className="settings-title">Settings</h1>
        <input ref={field} type="search" className="settings-search" aria-label="Search settings" placeholder="Search settings"
          value={query} onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape" && query) {
              e.preventDefault();
              e.stopPropagation();
              setQuery("");
            }
          }} />
      </div>
      <div className="settings-body">
        <nav className="settings-nav" aria-label="Settings sections">
          {[{ id: "", label: "All settings" }, ...SETTINGS_GROUPS].map((g) => (
            <button key={g.id || "all"} type="button" className={"settings-nav-item" + (!searching && group === g.id ? " is-current" : "")}
              aria-current={!searching && group === g.id ? "true" : undefined} onClick={() => choose(g.id)}>
              {g.label}
            </button>
          ))}
        </nav>
        <div className="settings-content" ref={content}>
          {shown.size === 0 && (
            <EmptyState cause="filtered" subject="settings" query={query.trim()} action={{ label: "Clear search", onClick: clearSearch }} />
          )}
          {SETTINGS_GROUPS.map((g) => {
            const cards = SETTINGS_CARDS.filter((c) => c.group === g.id && CARD_VIEWS[c.id]);
            const any = cards.some((c) => shown.has(c.id));
            return (
              <section key={g.id} className="settings-group" aria-labelledby={"settings-group-" + g.id} hidden={!any}>
                <h2 id={"settings-group-" + g.id} className="settings-group-title">{g.label}</h2>
                {cards.map((c) => (
                  <div key={c.id} className="settings-slot" data-card={c.id} hidden={!shown.has(c.id)}>
                    {views[c.id]}
                  </div>
                ))}
              </section>
            );
          })}
        </div>
      </div>
    </div>
  );
}
