// The screen's other modes. Each is a view drawn in place of the three panes, which stay mounted
// and hidden meanwhile; it is handed `folder`, `ask(text)` and `visualize(subject)`, which switch
// back to "Code & Ask" and run there. A mode is listed here once its view exists.
import { ArchitectureLenses } from "./ArchitectureLenses.jsx";

/** @type {Array<{key: string, label: string, View: import("react").ComponentType<{folder: string, ask: (text: string) => void, visualize: (subject: string) => void}>}>} */
export const MORE_MODES = [{ key: "architecture", label: "Architecture", View: ArchitectureLenses }];
