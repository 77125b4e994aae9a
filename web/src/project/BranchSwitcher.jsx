// Which git branch a project folder is on, and switching it to another branch or a new one. The
// back end does the git work and says why it will not; uncommitted changes travel only with the
// user's consent.
import { useState } from "react";
import { errorText } from "../bridge/index.js";
import { ConfirmDialog } from "../ui/ConfirmDialog.jsx";
import { Dialog } from "../ui/Dialog.jsx";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { useMenuController } from "../primitives/useMenuController.js";
import { branchNameProblem, consentMessage } from "../tasks/taskCommands.js";
import { failedBranches, projectApi } from "./projectApi.js";

const TRIGGER_TIP = 'The git branch your project folder is on. New tasks start from it, and "Apply to project" brings their changes into it. Click to switch to another branch or create one.';

function NewBranchDialog({ from, branches, onCancel, onCreate }) {
  const [name, setName] = useState("");
  const [problem, setProblem] = useState("");
  const submit = async (event) => {
    event.preventDefault();
    const trimmed = name.trim();
    const why = branchNameProblem(trimmed, branches);
    if (why) return setProblem(why);
    setProblem("");
    const failure = await onCreate(trimmed);
    if (failure) setProblem(failure);
  };
  return (
    <Dialog as="form" className="confirm-dialog branch-new" labelledBy="branch-new-title" onSubmit={submit} onClose={onCancel}>
      <h2 id="branch-new-title">New branch</h2>
      <label className="branch-new-field">
        <span>Name</span>
        <input type="text" placeholder="fix-login" spellCheck={false} value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <p className="muted">It starts from {from || "where the folder is now"}, and your project folder switches to it.</p>
      <p className="error branch-new-error" role="alert">{problem}</p>
      <div className="confirm-actions">
        <button type="button" onClick={onCancel}>Cancel</button>
        <button type="submit" className="primary">Create and switch</button>
      </div>
    </Dialog>
  );
}

/**
 * @param {{repo: string, label?: string | null, onSwitched?: (branch: string) => void, className?: string}} props
 */
export function BranchSwitcher({ repo, label = null, onSwitched, className = "" }) {
  const menu = useMenuController();
  const [opening, setOpening] = useState(0);
  const [creating, setCreating] = useState(false);
  const [consent, setConsent] = useState(null);
  const [error, setError] = useState("");

  const open = menu.open;
  // The list is read afresh at every opening; until it comes the menu says it is loading, so a
  // branch made outside the program is never missing and an old list is never picked from. It
  // stays after the menu closes, for the new-branch dialog.
  const { value: list, set: setList } = useRead(opening > 0 && [repo, opening],
    () => projectApi.branches(repo).catch((failure) => failedBranches(errorText(failure))), { fallback: null });
  const shown = list?.current || label;
  const reopen = () => {
    if (!open) setOpening((n) => n + 1);
  };

  /** Switches; answers the error text when it failed, else null. */
  const switchTo = async (name, create, carry) => {
    setError("");
    try {
      const next = await projectApi.switchBranch(repo, name, create, carry);
      setConsent(null);
      if (next) setList(next);
      setCreating(false);
      if (next?.current) onSwitched?.(next.current);
      return null;
    } catch (failure) {
      const text = errorText(failure);
      const question = consentMessage(text);
      if (question !== null && !carry) {
        setConsent({ name, create, text: question });
        return null;
      }
      setConsent(null);
      setError(text);
      return text;
    }
  };

  const pick = (name) => {
    menu.close(true);
    if (name !== shown) switchTo(name, false, false);
  };
  return (
    <span className={"branch-switcher menu-wrap" + (className ? " " + className + "-wrap" : "")} ref={menu.containerRef}>
      <Tooltip text={TRIGGER_TIP}>
        <button type="button" className={"branch-trigger " + className} aria-haspopup="menu" aria-expanded={open}
          ref={menu.triggerRef} onClick={() => { reopen(); menu.toggle(); }}
          onKeyDown={(e) => { if (e.key === "ArrowDown" || e.key === "ArrowUp") reopen(); menu.onTriggerKeyDown(e); }}>
          ⑂ {shown || "no branch"} ▾
        </button>
      </Tooltip>
      {open && (
        <div className="menu branch-menu" role="menu" aria-label="Branches" ref={menu.menuRef} onKeyDown={menu.onMenuKeyDown}>
          {list === null ? (
            <button type="button" role="menuitem" disabled aria-disabled="true">Loading branches…</button>
          ) : list.blocked ? (
            <button type="button" role="menuitem" className="branch-blocked" disabled aria-disabled="true">{list.blocked}</button>
          ) : (
            <>
              {list.branches.map((b) => (
                <button key={b} type="button" role="menuitemradio" aria-checked={b === shown} className="branch-item" onClick={() => pick(b)}>
                  <span className="branch-check" aria-hidden="true">{b === shown ? "✓" : ""}</span>{b}
                </button>
              ))}
              <button type="button" role="menuitem" className="branch-new-item" onClick={() => { menu.close(false); setCreating(true); }}>+ New branch…</button>
            </>
          )}
        </div>
      )}
      {error && <span className="branch-err error" role="alert">{error}</span>}
      {creating && (
        <NewBranchDialog from={shown} branches={list?.branches ?? []} onCancel={() => setCreating(false)}
          onCreate={(name) => switchTo(name, true, false)} />
      )}
      {consent && (
        <ConfirmDialog
          title="Bring your uncommitted changes along?"
          body={<>
            <p>{consent.text}</p>
            <p>Vemra will never discard them: they come along to {consent.name}. If they clash with that branch, git refuses and nothing changes. To keep them here instead, commit or stash them first.</p>
          </>}
          confirmLabel="Switch and bring them along"
          cancelLabel={"Stay on " + (shown || "this branch")}
          onConfirm={() => switchTo(consent.name, consent.create, true)}
          onCancel={() => setConsent(null)}
        />
      )}
    </span>
  );
}
