// Names of the shell's own operations, called through callCommand like every back-end command.
// README.md in this folder lists their arguments and results for the shell's side.
export const SHELL = Object.freeze({
  appInfo: "shell_app_info",
  emitEvent: "shell_emit_event",
  windowList: "shell_window_list",
  windowClose: "shell_window_close",
  windowSetTheme: "shell_window_set_theme",
  dialogOpen: "shell_dialog_open",
  dialogSave: "shell_dialog_save",
  openUrl: "shell_open_url",
  updateCheck: "shell_update_check",
  updateInstall: "shell_update_install",
  relaunch: "shell_relaunch",
});

/** The event the shell sends to a window when files were dropped onto it. */
export const FILES_DROPPED_EVENT = "shell-files-dropped";
