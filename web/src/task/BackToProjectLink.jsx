import { Tooltip } from "../primitives/Tooltip.jsx";
import { routeHash } from "../shell/routes.js";
import { folderLabel } from "../tasks/projects.js";

/** "← <project>": back to the project page of a task's folder. */
export function BackToProjectLink({ folder }) {
  const name = folderLabel(folder);
  return (
    <Tooltip text={"Back to " + name}>
      <a className="project-link" href={routeHash({ name: "project", path: folder })}>← {name}</a>
    </Tooltip>
  );
}
