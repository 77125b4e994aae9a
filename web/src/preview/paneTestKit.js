// What the preview pane's view tests share: a root, the commands answered from a table, and
// lookups in what was drawn (jsdom tests only).
import { act } from "react";
import { answerCommands, findButton, useTestRoot } from "../testing/kit.jsx";

export function usePaneTestKit() {
  const view = useTestRoot();
  let calls = [];
  return {
    view,
    answer: (table) => {
      calls = answerCommands(table);
    },
    calls: () => calls,
    sent: (name) => calls.filter(([cmd]) => cmd === name).map(([, args]) => args),
    settle: (ms = 30) => act(() => new Promise((r) => setTimeout(r, ms))),
    $: (selector) => view.host.querySelector(selector),
    button: (text) => findButton(text, view.host),
  };
}
