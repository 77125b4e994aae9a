// When the page hands back memory. Each batch of events leaves the page's engine garbage in
// proportion to its size, which the engine collects in full only now and then, and not at all once
// the batches stop. The program's web-process module gives the page window.__ostley_collect(quiet)
// for that; it holds the page up for a few frames, so the page picks its moment:
// - after `every` bytes of batches, a collection, right after a frame that drew a typed key (the
//   next key is a while away) or at any frame while the user is not typing; and the same once
//   SLOW_MS have passed since the last one with at least SLOW_BYTES come meanwhile: a slower agent
//   (a few hundred lines a second) takes minutes to bring `every`, yet each of its lines leaves the
//   page's own garbage (the task's copies, the transcript's drawing) as a busy agent's does;
// - once no batch came for QUIET_MS after at least QUIET_BYTES (a flood, not an agent's usual
//   pace), and the user is not typing, the release WebKit makes under memory pressure: caches,
//   compiled code and the allocator's free pages. It takes a third of a second, with nothing else
//   to do.

// A busy task's state turns over in a second or two, so most of what the engine collects in full is
// old: between two full collections it piles up, and the engine lets the heap grow to a few times
// what survived. A full collection takes 10–15 ms; one every 8 MiB of batches comes about every two
// seconds under four busy agents.
export const EVERY_BYTES = 8 * 1024 * 1024;
export const QUIET_BYTES = 4 * 1024 * 1024;
export const QUIET_MS = 1500;
export const SLOW_MS = 10_000;
export const SLOW_BYTES = 2 * 1024 * 1024;

/**
 * @param {{collect: (quiet: boolean) => void, every?: number, typing: () => boolean,
 *   setTimer?: (run: () => void, ms: number) => any, clearTimer?: (timer: any) => void,
 *   now?: () => number}} options
 */
export function createCollector({ collect, every = EVERY_BYTES, typing, setTimer = setTimeout, clearTimer = clearTimeout, now = () => performance.now() }) {
  let sinceCollection = 0;
  let sinceRelease = 0;
  let collectedAt = now();
  let timer = null;
  const quiet = () => {
    timer = null;
    if (sinceRelease < QUIET_BYTES) return;
    if (typing()) {
      timer = setTimer(quiet, QUIET_MS);
      return;
    }
    sinceCollection = 0;
    sinceRelease = 0;
    collectedAt = now();
    collect(true);
  };
  return {
    /** A batch of `bytes` came. */
    noteBatch(bytes) {
      sinceCollection += bytes;
      sinceRelease += bytes;
      if (timer !== null) clearTimer(timer);
      timer = setTimer(quiet, QUIET_MS);
    },
    /** A frame after a batch has been drawn; `drewKey`: it drew a typed key. */
    afterFrame(drewKey) {
      const due = sinceCollection >= every || (sinceCollection >= SLOW_BYTES && now() - collectedAt >= SLOW_MS);
      if (!due || (typing() && !drewKey)) return;
      sinceCollection = 0;
      collectedAt = now();
      collect(false);
    },
  };
}

let shared = null;

/** The page's collector, or null where the program gives no collection (tests, another shell). */
export function pageCollector(typing) {
  const collect = globalThis.window?.__ostley_collect;
  if (typeof collect !== "function") return null;
  if (shared?.collect !== collect)
    shared = { collect, collector: createCollector({ collect: (quiet) => collect(quiet), every: collect.every ?? EVERY_BYTES, typing }) };
  return shared.collector;
}
