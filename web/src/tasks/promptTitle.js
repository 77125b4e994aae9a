// The display title of a task's prompt: the task itself, without the preambles of resumes, forks
// and project orientation.

const RESUME_PREFIX = /^(?:Resume this task where it (?:paused \([^)]*\): |stopped: )|Continue this task where it stopped: |Resume this unfinished task: )/;
const CONTINUED = "Continue where the previous session left off.";

export function promptTitle(prompt) {
  const whole = String(prompt ?? "");
  const at = whole.lastIndexOf("Task: ");
  let text = (at >= 0 ? whole.slice(at + "Task: ".length) : whole).trim();
  const fork = /^Fork of "([\s\S]*?)" — continue this work as a new task/.exec(text);
  if (fork) return "Fork: " + fork[1];
  if (text === CONTINUED) {
    const tool = /^Continue where a previous (.+?) session in this folder/.exec(whole);
    return tool ? "Continued " + tool[1] + " session" : "Continued session";
  }
  const prefixed = RESUME_PREFIX.exec(text);
  if (prefixed) text = text.slice(prefixed[0].length);
  if (text.startsWith("Project orientation — ")) {
    const task = text.indexOf("\n\nTask: ");
    if (task >= 0) text = text.slice(task + "\n\nTask: ".length);
  }
  if (prefixed) {
    text = text.split(/\n\s*\n/)[0];
    const cutAt = /\s(?:Earlier work is|Check the workspace|Last action may be)/.exec(text);
    if (cutAt) text = text.slice(0, cutAt.index);
  }
  return text.trim() || whole;
}
