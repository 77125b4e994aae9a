// The moment of the user's latest key in this page. Work that can wait a frame (the task events of
// a busy agent, the transcript's next drawing) gives the frame that draws a typed character to the
// character alone, so typing keeps up however fast the agent writes. While keys keep coming, that
// work also comes less often, and just after a key's frame, so that the next key rarely finds the
// page busy.

// A key this recent is drawn by the frame now starting: a frame and a little.
const FRAME_MS = 20;

let typedAt = -Infinity;
// When the frame that drew the latest key was painted, and what waits to hear of it.
let paintedAt = -Infinity;
let watching = false;
const paintWaiters = new Set();
// A key's frame painted this recently leaves the pause before the next key.
const PAINTED_MS = 40;

// A key that types into a field brings its change in an input event of its own, which comes a few
// milliseconds after the keydown, and a frame can pass in between: since that frame did not draw the
// change, the key's frame is the one after its input. A key whose input never comes (its default
// prevented, a field that takes nothing more) is waited for this long.
const INPUT_WAIT_MS = 100;
const EDITING_KEYS = new Set(["Backspace", "Delete", "Enter"]);
let inputAwaitedAt = null;
// The pace of the keys: when the latest keydown came, and how long after the one before it (null
// when that one was not in the same spell of typing).
let keyAt = -Infinity;
let keyGap = null;

function editable(target) {
  return target instanceof Element && (target.matches("input, textarea") || target.isContentEditable);
}

function mark(event) {
  typedAt = performance.now();
  if (event.type === "keydown") {
    keyGap = typedAt - keyAt < TYPING_MS ? typedAt - keyAt : null;
    keyAt = typedAt;
    const edits = event.key?.length === 1 || EDITING_KEYS.has(event.key);
    const types = edits && !event.ctrlKey && !event.metaKey && editable(event.target);
    inputAwaitedAt = types ? typedAt : null;
  } else if (event.type !== "compositionupdate") {
    inputAwaitedAt = null;
  }
  if (!watching) watchKeyFrame();
}

// A key comes as several events in one task: the frame after them draws it. A key that comes once
// that frame has begun is drawn by the next one, which is watched in its turn, as is the next frame
// while a typed character's input has not come yet.
function watchKeyFrame() {
  if (typeof requestAnimationFrame !== "function") return;
  watching = true;
  requestAnimationFrame(() => {
    const frameAt = performance.now();
    setTimeout(() => {
      watching = false;
      const now = performance.now();
      if (typedAt > frameAt || (inputAwaitedAt !== null && now - inputAwaitedAt < INPUT_WAIT_MS)) return watchKeyFrame();
      inputAwaitedAt = null;
      paintedAt = now;
      for (const run of [...paintWaiters]) run();
    }, 0);
  });
}

if (typeof document !== "undefined") {
  for (const name of ["keydown", "beforeinput", "input", "compositionupdate"]) {
    document.addEventListener(name, mark, { capture: true, passive: true });
  }
}

// Keys this close together are one spell of typing.
export const TYPING_MS = 1000;

/** Whether the user is typing: a key came in within the last TYPING_MS. */
export function typing(now = performance.now()) {
  return now - typedAt < TYPING_MS;
}

/** Whether a key came in since the last frame. */
export function justTyped(now = performance.now()) {
  return now - typedAt < FRAME_MS;
}

// From halfway to where the next key is due by the pace of the last two, until it is half a gap
// late: a drawing that takes a few frames would be met by that key. Once the key is that late, the
// user has paused.
const DUE_FROM = 0.5;
const DUE_UNTIL = 1.5;

/** Whether the next key is due soon, by the pace of the latest keys. */
export function keyDueSoon(now = performance.now()) {
  if (keyGap === null || !typing(now)) return false;
  const since = now - keyAt;
  return since >= keyGap * DUE_FROM && since < keyGap * DUE_UNTIL;
}

/** When `keyDueSoon` stops holding, if it holds now; else `now`. */
export function keyDueUntil(now = performance.now()) {
  return keyDueSoon(now) ? Math.min(keyAt + keyGap * DUE_UNTIL, typedAt + TYPING_MS) : now;
}

/** Whether the latest key's frame has just been painted: the moment the next key is furthest off. */
export function keyFramePainted(now = performance.now()) {
  return paintedAt >= typedAt && now - paintedAt < PAINTED_MS;
}

/** Runs `run` each time a key's frame has been painted; answers the function that stops it. */
export function onKeyFramePainted(run) {
  paintWaiters.add(run);
  return () => paintWaiters.delete(run);
}

/**
 * Runs `run` on the next animation frame, or on the one after when the user typed in between: the
 * wait is one frame, whatever the user does next.
 */
export function afterTypedFrame(run) {
  requestAnimationFrame(() => {
    if (justTyped()) requestAnimationFrame(run);
    else run();
  });
}

/**
 * Runs `run` in a task of its own once the next frame is painted, so that it adds nothing to the
 * frame being drawn; answers the function that cancels it, whether or not the frame has come.
 */
export function afterPaint(run) {
  let timer = null;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
