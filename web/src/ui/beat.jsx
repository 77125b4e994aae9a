// The running dots pulse on one beat. A dot's pulse starts when the dot is drawn (or shown again),
// so dots drawn at different moments step at different moments, and with several on screen the
// page has a dot to repaint at most frames. Set to the document's own start as it begins, every
// dot steps in the same frame: the page repaints four times a beat however many dots run.

const BEAT = new Set(["pulse"]);

/** The handler of a dot's `onAnimationStart`: puts the pulse that began on the page's one beat. */
export function joinBeat(event) {
  if (!BEAT.has(event.animationName)) return;
  for (const animation of event.currentTarget.getAnimations?.() ?? []) {
    if (BEAT.has(animation.animationName) && animation.startTime !== 0) animation.startTime = 0;
  }
}

/** A dot whose pulse (given by its class) keeps the beat. */
export function BeatDot(props) {
  return <span {...props} onAnimationStart={joinBeat} />;
}
