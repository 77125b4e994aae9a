"""The scripts the window benches and the window tests put into the page to time it: the stamp of
each answer as the page's code gets it, the frame sampler, the stamp of the frame that draws a typed
character and the keystroke timer."""


def answer_stamp(classify):
    """Stamps each answer of a command as it reaches the page's code, in `window.__answers[command]`.
    The shell's post function cannot be wrapped (the page cannot change it), so the stamp is taken
    where the bridge parses the answer's text, just before it is parsed: the parse is the page's own
    work on the data, and counts. `classify` is a script expression of the parsed `text` and its
    `value` that names the command the answer is of, or is null. Put in once a page; setting
    `window.__answers = {}` forgets the stamps so far."""
    return """
if (!window.__benchWrapped) {
  window.__benchWrapped = true;
  window.__answers = {};
  const parse = JSON.parse;
  const commandOf = (text, value) => (%s);
  JSON.parse = function (text, reviver) {
    const at = performance.now();
    const value = parse.call(this, text, reviver);
    const command = commandOf(text, value);
    if (command) (window.__answers[command] ??= []).push(at);
    return value;
  };
}
""" % classify


# Every frame from now on, as the gap since the one before, in `window.__frames`.
FRAMES = """
window.__frames = [];
let last = performance.now();
const step = (now) => { window.__frames.push(now - last); last = now; requestAnimationFrame(step); };
requestAnimationFrame(step);
"""

# The frames over `watch` milliseconds: the longest gap, how many passed 50 ms and how many frames.
FRAMES_OVER = """
const [watch, done] = arguments;
const frames = [];
const start = performance.now();
const tick = (now) => {
  frames.push(now);
  if (now - start < watch) return requestAnimationFrame(tick);
  const gaps = frames.slice(1).map((f, i) => f - frames[i]);
  done({ longest: Math.max(0, ...gaps), over50: gaps.filter((g) => g > 50).length, frames: frames.length });
};
requestAnimationFrame(tick);
"""

# Each change of the field under the selector (the first argument) is stamped, in the page's
# wall-clock milliseconds, with the frame that follows it: the frame that draws the new character,
# in `window.__keys`. Given a true second argument, each key's own stamps say where the time went,
# in `window.__keyStamps`: when the key event was made (its time stamp, for WebDriver's keys) and
# when the page's script got to it.
KEY_FRAMES = """
window.__keys = [];
window.__keyStamps = [];
const box = document.querySelector(arguments[0]);
const wall = (t) => performance.timeOrigin + t;
if (arguments[1]) box.addEventListener('keydown', (e) => window.__keyStamps.push([wall(e.timeStamp), wall(performance.now())]));
box.addEventListener('input', () => requestAnimationFrame(() => window.__keys.push(wall(performance.now()))));
"""


def keystroke_timer(shown, fields, trusted_only=False, bare_style=""):
    """Times each keystroke in the page without forcing anything, into `window.__keystrokes`;
    `window.__stopTiming()` ends it. A keystroke starts when the page first sees the key (a
    capturing keydown listener on the window: the event's own timeStamp is when the automation
    queued the key, which can be a second earlier) and ends with the first frame drawn after the
    last event the key brings (the keydown, and for a key that types, its input event, which can
    come in a task of its own): a requestAnimationFrame callback, then a message posted from it,
    which runs once that frame's style, layout and paint are done.
    The same keys can be typed into a bare input outside the page's own elements
    (`.timing-bare`), at the same moments: what WebKit spends drawing a typed key in a focused field
    with no page behind it; `bare_style` adds to its style (`, zIndex: 0`).
    Each frame's channel is closed once its message has come: WebKit goes through every open
    port of the page for each message it delivers, so channels left open made every later message
    slower (React's scheduler posts its work that way too), and the keystrokes timed late in a run
    slower with them (a few hundred open ports put over 100 ms into a frame's message).
    `shown` is a script expression of the key's results as they are shown; those when the key's
    frame starts are compared with those one frame later (`settled`), so results drawn in a later
    frame than the key's own cannot pass for fast ones. `fields` adds to each keystroke's record
    (`results` are those shown). With `trusted_only` the keys and input the page makes itself are
    left out."""
    guard = "  if (!e.isTrusted) return;\n" if trusted_only else ""
    input_guard = " && e.isTrusted" if trusted_only else ""
    return """
const bare = document.createElement('input');
bare.className = 'timing-bare';
bare.setAttribute('aria-label', 'timing');
Object.assign(bare.style, {position: 'fixed', right: '8px', bottom: '8px', width: '160px'%(bare_style)s});
document.body.append(bare);
const shown = () => %(shown)s;
const now = () => performance.now();
const nextFrame = (then) => requestAnimationFrame(() => {
  const frame = now(), results = shown(), channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    then(frame, now(), results);
  };
  channel.port2.postMessage(null);
});
window.__keystrokes = [];
let current = null;
function untilDrawn(entry) {
  nextFrame((frame, end, results) => {
    if (entry.last > frame || (entry.types && entry.input === undefined)) return untilDrawn(entry);
    current = null;
    Object.assign(entry, {ms: end - entry.start, query: entry.target.value, changed: results !== entry.before, %(fields)s});
    nextFrame((_, __, later) => {
      entry.settled = later === results;
      delete entry.target;
      window.__keystrokes.push(entry);
    });
  });
}
const onKey = (e) => {
%(guard)s  const start = now();
  const target = document.activeElement;
  current = {key: e.key, start, last: start, types: e.key.length === 1, before: shown(), target, bare: target === bare};
  untilDrawn(current);
};
const onInput = (e) => { if (current%(input_guard)s) current.input = current.last = now(); };
window.addEventListener('keydown', onKey, true);
window.addEventListener('input', onInput, true);
window.__stopTiming = () => {
  window.removeEventListener('keydown', onKey, true);
  window.removeEventListener('input', onInput, true);
  bare.remove();
};
""" % {"shown": shown, "fields": fields, "guard": guard, "input_guard": input_guard, "bare_style": bare_style}


# The window's own cost of repainting an area, with no script of the page's: for each rectangle
# ([x, y, width, height] in the window; [0, 0, 0, 0] for a frame that repaints nothing), an opaque
# box over the page at that place changes its colour in a requestAnimationFrame callback, and the
# time from there to a message posted from it (which runs once that frame's style, layout and paint
# are done) is taken, `trials` times a rectangle; answers the median of each, in milliseconds, in
# the order given. Set beside a keystroke that repaints such an area, it is the part of the
# keystroke's time that no page code can save while that area is repainted.
REPAINT_FLOOR = """
const [rects, trials, done] = arguments;
const box = document.createElement('div');
Object.assign(box.style, {position: 'fixed', zIndex: 10000, pointerEvents: 'none', background: '#202024'});
document.body.append(box);
const medians = [];
let at = 0, times = [], dark = false;
const frames = (n, then) => (n ? requestAnimationFrame(() => frames(n - 1, then)) : then());
const next = () => {
  if (at === rects.length) { box.remove(); return done(medians); }
  const [x, y, w, h] = rects[at];
  Object.assign(box.style, {left: x + 'px', top: y + 'px', width: w + 'px', height: h + 'px'});
  frames(3, () => requestAnimationFrame(() => {
    const start = performance.now();
    dark = !dark;
    box.style.background = dark ? '#26262a' : '#202024';
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      times.push(performance.now() - start);
      // The first change of each place is left out: the box was moved there just before.
      if (times.length > trials) {
        const sorted = times.slice(1).sort((a, b) => a - b);
        medians.push(sorted[sorted.length >> 1]);
        times = [];
        at++;
      }
      setTimeout(next, 30);
    };
    channel.port2.postMessage(null);
  }));
};
next();
"""

# The floor of a flood: the page's entry for the shell's batches passes on everything but the
# agents' lines (and the line that says a flood is done, which a bench may wait for), which the page
# then never applies or draws; the shell still builds, sends and the engine still parses every
# batch. TAKE_LINES puts the page's own entry back.
IGNORE_LINES = """
const take = window.__ostley_dispatch_batch;
window.__ostley_take_batch = take;
const kept = ([name, payload, line]) => name !== 'task-output'
  || String(line?.text ?? payload?.line ?? '').includes('flood done');
window.__ostley_dispatch_batch = (batch, bytes) => take(batch.filter(kept), bytes);
"""
TAKE_LINES = "window.__ostley_dispatch_batch = window.__ostley_take_batch"
