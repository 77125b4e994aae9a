// What the task page tells the preview pane about a task: whether it builds a desktop app.

const DESKTOP_WORDS = /(?<![\p{L}\p{N}_])(desktop app|desktop application|electron|macos app|mac app|windows app|swiftui|appkit|wpf|winui|gtk|qt app)(?![\p{L}\p{N}_])/iu;

/** Whether a text (the prompt, a spec) names a desktop app. */
export const namesDesktopApp = (text) => DESKTOP_WORDS.test(String(text ?? ""));

/** Whether a path of the work marks a desktop project. */
export function marksDesktopProject(path) {
  const parts = String(path ?? "").split(/[\\/]/);
  const name = parts[parts.length - 1];
  if (parts.slice(0, -1).includes("electron")) return true;
  if (parts.some((part) => part.endsWith(".xcodeproj"))) return true;
  if (["electron-builder.", "electron.vite.", "forge.config."].some((lead) => name.startsWith(lead))) return true;
  return name === "Package.swift" || name.endsWith(".csproj");
}

/** Whether the task looks like a desktop app, by its prompt, its specs and its files. */
export function looksLikeDesktopApp(task) {
  const work = task.chat?.work ?? {};
  if (namesDesktopApp(task.prompt)) return true;
  if ((work.specs ?? []).some((spec) => namesDesktopApp(spec.text))) return true;
  const paths = [...(work.files ?? []).map((f) => f.path), ...(task.chat?.touched ?? [])];
  return paths.some(marksDesktopProject);
}
