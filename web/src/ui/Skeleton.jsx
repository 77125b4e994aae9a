import "./ui.css";

/**
 * A placeholder drawn while something loads: the shared shimmer on any element, with its own text
 * for readers (`as` is the element, "p" unless told).
 */
export function Skeleton({ as: Element = "p", className = "", children, ...rest }) {
  return <Element className={"skeleton" + (className ? " " + className : "")} {...rest}>{children}</Element>;
}
