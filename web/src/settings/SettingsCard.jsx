import { useId } from "react";

/**
 * A titled section of the Settings or Help page: a section labelled by its title, which is a
 * level-2 heading, or level 3 inside the Settings page's groups.
 */
export function SettingsCard({ title, level = 3, className = "", children }) {
  const id = useId();
  const Heading = level === 2 ? "h2" : "h3";
  return (
    <section className={"settings-card" + (className ? " " + className : "")} aria-labelledby={id}>
      <Heading id={id} className="settings-card-title">{title}</Heading>
      {children}
    </section>
  );
}
