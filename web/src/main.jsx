// First, so that the window bench's count of drawn components is in place before React starts.
import "./start/renderCount.js";
// The areas' stylesheets come first and the shared base last, in one stylesheet loaded with the
// page, whichever screens are fetched later: their rules meet in this order wherever they overlap.
import "./account/account.css";
import "./sidebar/sidebar.css";
import "./attach/attach.css";
import "./home/home.css";
import "./tiles/tiles.css";
import "./project/actions.css";
import "./project/project.css";
import "./task/cards/cards.css";
import "./task/screenshots.css";
import "./taskpanel/checks.css";
import "./taskpanel/taskpanel.css";
import "./preview/preview.css";
import "./task/task.css";
import "./update/update.css";
import "./classic/classic.css";
// The shared visuals (menus among them) follow the areas and come before the base.
import "./ui/ui.css";
// The search palette's, which came with the shell's code before that became a chunk of its own.
import "./palette/palette.css";
import "./styles.css";

// The window draws the page's own markup, the wait for the stored key, once the page has loaded,
// and the page counts as loaded only when no script is still being fetched or run: React and the
// first screen's code come after, in a chunk of their own, fetched once that frame can be drawn.
function startReact() {
  import("./start/boot.jsx");
}
if (document.readyState === "complete") startReact();
else window.addEventListener("load", startReact, { once: true });
