// The page bridge: the only code of the page that talks to the native shell.
export { callCommand, errorText } from "./transport.js";
export { listenEvent, onEvent, emitPageEvent, pageBus, installEventDispatch, holdBatchAnswer } from "./events.js";
export { afterPaint, afterTypedFrame, justTyped, keyDueSoon, keyDueUntil, keyFramePainted, onKeyFramePainted, typing } from "./typing.js";
export {
  currentWindowLabel,
  currentTaskWindowId,
  taskIdFromLabel,
  mainWindowAlive,
  openTaskWindow,
  reportWindowView,
  viewForRoute,
  closeCurrentWindow,
  setWindowTheme,
  isOffScreen,
} from "./windows.js";
export {
  pickProjectFolder,
  pickExportPath,
  pickProjectFiles,
  pickMessageFiles,
  onFilesDropped,
  openExternal,
  checkForUpdate,
  relaunchApp,
  appInfo,
} from "./shellServices.js";
export { previewBaseUrl, previewUrl } from "./preview.js";
export { relativeTime, shortPath } from "./format.js";
