// The two live regions through which a screen reader hears about tasks that change state unseen.
// Nothing visible: both regions are for assistive technology only.
import { useEffect, useRef, useState } from "react";
import { Announcer } from "../tasks/announce.js";
import { useEngine } from "../tasks/EngineProvider.jsx";

/** @param {{taskId?: string | null}} props  in a task window, the one task it announces */
export function TaskAnnouncer({ taskId = null }) {
  const engine = useEngine();
  const [spoken, setSpoken] = useState({ polite: { text: "", n: 0 }, assertive: { text: "", n: 0 } });
  const announcer = useRef(null);
  if (!announcer.current) {
    announcer.current = new Announcer({ onFlush: (channel, text) => setSpoken((was) => ({ ...was, [channel]: { text, n: was[channel].n + 1 } })) });
  }
  useEffect(() => () => announcer.current.stop(), []);
  // The announcer follows the list without drawing it.
  useEffect(() => {
    let last = null;
    const pass = () => {
      const tasks = engine.getTasks();
      if (tasks === last) return;
      last = tasks;
      announcer.current.pass(taskId ? tasks.filter((t) => t.id === taskId) : tasks);
    };
    pass();
    return engine.subscribe(pass);
  }, [engine, taskId]);
  // The counter is the element's key: the same text spoken twice is a new node, announced again.
  return (
    <>
      <div className="live-announcer sr-only" role="status" aria-live="polite" aria-atomic="true">
        <span key={spoken.polite.n}>{spoken.polite.text}</span>
      </div>
      <div className="live-announcer sr-only" role="alert" aria-live="assertive" aria-atomic="true">
        <span key={spoken.assertive.n}>{spoken.assertive.text}</span>
      </div>
    </>
  );
}
