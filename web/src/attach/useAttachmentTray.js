// The attachments a composer holds while its message is written, and the ways files get in.
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { pickMessageFiles } from "../bridge/index.js";
import { attachmentProblem, attachmentsForWire, draftsFromFiles, draftsFromPaths, releasePreviews } from "./attachments.js";
import { SAME_DROP_MS, droppedByShellJustNow, noteTrayFocus, registerTray } from "./dropRouting.js";

function filesOf(transfer) {
  const files = Array.from(transfer?.files ?? []);
  if (files.length) return files;
  return Array.from(transfer?.items ?? [])
    .filter((item) => item.kind === "file")
    .map((item) => item.getAsFile())
    .filter(Boolean);
}

const carriesFiles = (transfer) => Array.from(transfer?.types ?? []).includes("Files");

/**
 * One composer's tray: the drafts, the refusal text, and the handlers its host wires up.
 * The host puts `targetProps` on the element that counts as the tray for drops and `fieldProps`
 * on its text field.
 */
export function useAttachmentTray() {
  const id = "tray-" + useId().replace(/:/g, "");
  const [drafts, setDrafts] = useState([]);
  const [problem, setProblem] = useState(null);
  const current = useRef(drafts);
  current.current = drafts;
  // The drafts of the latest DOM drop: the shell reports the same drop as paths, which win.
  const domDrop = useRef({ ids: new Set(), at: 0 });
  const alive = useRef(true);

  const add = useCallback((incoming, replacing = new Set()) => {
    if (!incoming.length) return;
    if (!alive.current) {
      releasePreviews(incoming);
      return;
    }
    const kept = current.current.filter((draft) => !replacing.has(draft.id));
    const combined = [...kept, ...incoming];
    const refusal = attachmentProblem(combined);
    if (refusal) {
      releasePreviews(incoming);
      setProblem(refusal);
      return;
    }
    releasePreviews(current.current.filter((draft) => replacing.has(draft.id)));
    current.current = combined;
    setDrafts(combined);
    setProblem(null);
  }, []);

  const addPaths = useCallback((paths) => {
    const incoming = draftsFromPaths(paths);
    const names = new Set(incoming.map((draft) => draft.name));
    const recent = Date.now() - domDrop.current.at <= SAME_DROP_MS;
    const replacing = new Set(
      current.current.filter((d) => recent && domDrop.current.ids.has(d.id) && names.has(d.name)).map((d) => d.id),
    );
    add(incoming, replacing);
  }, [add]);

  const addFiles = useCallback(async (files, { dropped = false } = {}) => {
    let incoming = await draftsFromFiles(files);
    if (dropped) {
      const fresh = incoming.filter((draft) => !droppedByShellJustNow(draft.name));
      releasePreviews(incoming.filter((draft) => !fresh.includes(draft)));
      incoming = fresh;
      domDrop.current = { ids: new Set(incoming.map((draft) => draft.id)), at: Date.now() };
    }
    add(incoming);
  }, [add]);

  const remove = useCallback((draftId) => {
    const gone = current.current.filter((draft) => draft.id === draftId);
    releasePreviews(gone);
    current.current = current.current.filter((draft) => draft.id !== draftId);
    setDrafts(current.current);
    setProblem(null);
  }, []);

  /** Hands the attachments over in wire form and empties the tray. */
  const take = useCallback(() => {
    const wire = attachmentsForWire(current.current);
    releasePreviews(current.current);
    current.current = [];
    setDrafts([]);
    setProblem(null);
    return wire;
  }, []);

  const pick = useCallback(async () => {
    const paths = await pickMessageFiles().catch(() => []);
    addPaths(paths);
  }, [addPaths]);

  useEffect(() => registerTray(id, addPaths), [id, addPaths]);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      releasePreviews(current.current);
    };
  }, []);

  const targetProps = {
    "data-attach-target": id,
    onDragOver: (event) => {
      if (carriesFiles(event.dataTransfer)) event.preventDefault();
    },
    onDrop: (event) => {
      const files = filesOf(event.dataTransfer);
      if (!files.length) return;
      event.preventDefault();
      addFiles(files, { dropped: true }).catch(() => {});
    },
  };
  const fieldProps = {
    onFocus: () => noteTrayFocus(id),
    onPaste: (event) => {
      const files = filesOf(event.clipboardData);
      if (!files.length) return;
      event.preventDefault();
      addFiles(files).catch(() => {});
    },
  };
  return { id, drafts, problem, addPaths, addFiles, remove, take, pick, targetProps, fieldProps };
}
