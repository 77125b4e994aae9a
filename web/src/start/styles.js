// The page's style sheet. The areas' stylesheets come first and the shared base last, in one sheet
// that comes with React's chunk, before any screen's: whichever screens are fetched later, their
// rules meet in this order wherever they overlap.
import "../account/account.css";
import "../sidebar/sidebar.css";
import "../attach/attach.css";
import "../home/home.css";
import "../tiles/tiles.css";
import "../project/actions.css";
import "../project/project.css";
import "../task/cards/cards.css";
import "../task/screenshots.css";
import "../taskpanel/checks.css";
import "../taskpanel/taskpanel.css";
import "../preview/preview.css";
import "../task/task.css";
import "../update/update.css";
import "../classic/classic.css";
// The shared visuals (menus among them) follow the areas and come before the base.
import "../ui/ui.css";
// The search palette's, which came with the shell's code before that became a chunk of its own.
import "../palette/palette.css";
import "../styles.css";
