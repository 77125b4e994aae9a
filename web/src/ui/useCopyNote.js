import { useEffect, useRef, useState } from "react";

const COPY_NOTE_MS = 1800;

/**
 * Copies a session id to the clipboard and says for a moment whether it worked: `[note, copy]`,
 * where `note` is "Session id copied", "Copy failed" or "" once the moment has passed.
 */
export function useCopyNote() {
  const [note, setNote] = useState("");
  const timer = useRef(null);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async (text) => {
    let ok;
    try {
      await navigator.clipboard.writeText(text);
      ok = true;
    } catch {
      ok = false;
    }
    setNote(ok ? "Session id copied" : "Copy failed");
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setNote(""), COPY_NOTE_MS);
  };
  return [note, copy];
}
