import { pickProjectFolder } from "../bridge/index.js";
import { useMenuController } from "../primitives/useMenuController.js";
import { sidebarProjects } from "../sidebar/Sidebar.jsx";

/** Opens a folder, or makes another project the active one. */
export function ProjectSwitcher({ project, onNewProject }) {
  const menu = useMenuController();
  const projects = sidebarProjects(project.projects, project.active);
  const pick = (fn) => () => {
    menu.close(true);
    fn();
  };
  const openFolder = async () => {
    const folder = await pickProjectFolder().catch(() => null);
    if (folder) project.openFolder(folder);
  };
  return (
    <span className="switcher" ref={menu.containerRef}>
      <button type="button" className="home-project" title="Switch project" aria-haspopup="menu" aria-expanded={menu.open}
        ref={menu.triggerRef} onClick={menu.toggle} onKeyDown={menu.onTriggerKeyDown}>
        {project.nameOf(project.active)} ▾
      </button>
      {menu.open && (
        <div className={"menu switcher-menu" + (menu.up ? " up" : "")} role="menu" aria-label="Switch project" ref={menu.menuRef} onKeyDown={menu.onMenuKeyDown}>
          <button type="button" role="menuitem" onClick={pick(openFolder)}>Open a folder…</button>
          <button type="button" role="menuitem" onClick={pick(onNewProject)}>Create or clone…</button>
          {projects.length > 0 && (
            <>
              <hr />
              <p className="muted small menu-note">Recent projects</p>
              {projects.map((p) => (
                <button type="button" key={p.path} role="menuitemradio" aria-checked={p.path === project.active} title={p.path} onClick={pick(() => project.setActive(p.path))}>
                  {p.name}
                </button>
              ))}
            </>
          )}
        </div>
      )}
    </span>
  );
}
