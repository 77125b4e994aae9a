/** How far the update's download has come: a bar with its share, or a moving bar while the size is unknown. */
export function DownloadProgress({ progress }) {
  const known = typeof progress === "number";
  const percent = known ? Math.round(progress * 100) + "%" : "";
  return (
    <div className="nav-update-progress">
      <progress aria-label="Download progress" max={1} value={known ? progress : undefined} aria-valuetext={percent || undefined} />
      {known && <span className="nav-update-percent small muted" aria-hidden="true">{percent}</span>}
    </div>
  );
}
