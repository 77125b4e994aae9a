// The project folder that the answer blocks of a view export into; "" where the view gives none.
import { createContext, useContext } from "react";

export const ExportRootContext = createContext("");
export const useExportRoot = () => useContext(ExportRootContext);
