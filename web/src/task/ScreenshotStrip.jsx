import { useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useRead } from "../bridge/useRead.js";
import { isScreenshotPath, screenshotCaption, stripTitle, validationChipText } from "./screenshotPaths.js";
import { Dialog } from "../ui/Dialog.jsx";
import { taskApi } from "./taskApi.js";
import "./screenshots.css";

const NO_IMAGES = [];

/** The listing's images that look like screenshots; anything but a list counts as none. */
function screenshotsOf(answer, cwd) {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((image) => image && typeof image.path === "string" && typeof image.name === "string")
    .filter((image) => isScreenshotPath(image.path, cwd))
    .map(({ path, name }) => ({ path, name }));
}

/**
 * The images of one working folder and their data URLs. The list is read again whenever `refresh`
 * changes; each image's data URL is asked for once, and kept. The strip is drawn keyed by its folder,
 * so another folder starts with nothing asked. Failures leave the image out.
 */
function useScreenshots(cwd, refresh) {
  // The list read before a refresh stays until the new one comes.
  const listed = useRead(cwd && [cwd, refresh], () => taskApi.images(cwd).then((answer) => screenshotsOf(answer, cwd), () => NO_IMAGES), { fallback: NO_IMAGES, hold: true });
  const images = listed.value;
  const [urls, setUrls] = useState({});
  const [failed, setFailed] = useState({});
  const asked = useRef(new Set());

  const load = useCallback((path) => {
    if (asked.current.has(path)) return;
    asked.current.add(path);
    taskApi.imageInFolder(cwd, path).then(
      (url) => {
        if (url) setUrls((was) => ({ ...was, [path]: url }));
        else setFailed((was) => ({ ...was, [path]: true }));
      },
      () => setFailed((was) => ({ ...was, [path]: true })),
    );
  }, [cwd]);

  return { images: images.filter((image) => !failed[image.path]), urls, load };
}

/** Asks for its image once the thumbnail comes into view (at once where that cannot be watched). */
function Thumbnail({ image, url, onVisible, onOpen, buttonRef }) {
  const own = useRef(null);
  useEffect(() => {
    const el = own.current;
    if (url || !el) return undefined;
    if (typeof IntersectionObserver !== "function") {
      onVisible(image.path);
      return undefined;
    }
    const watcher = new IntersectionObserver((seen) => {
      if (seen.some((entry) => entry.isIntersecting)) {
        watcher.disconnect();
        onVisible(image.path);
      }
    });
    watcher.observe(el);
    return () => watcher.disconnect();
  }, [image.path, url, onVisible]);
  const setRef = (el) => {
    own.current = el;
    buttonRef(el);
  };
  return (
    <button type="button" className="shot-thumb" ref={setRef} onClick={onOpen} title={image.path}>
      {url ? <img src={url} alt="" loading="lazy" /> : <span className="shot-loading" aria-hidden="true">…</span>}
      <span className="shot-name">{image.name}</span>
    </button>
  );
}

const FOOT_KEYS = "← → browse · Home / End · Esc close";

function ScreenshotViewer({ images, index, urls, verdict, onMove, onClose }) {
  const image = images[index];
  const caption = screenshotCaption(image.name);
  const url = urls[image.path];
  const last = images.length - 1;

  // The viewer's keys are its own while it is open: nothing behind the dialog acts on them. The
  // arrows, Home and End move; Escape and Tab are the dialog's.
  const onKeyDown = (event) => {
    if (["ArrowRight", "ArrowLeft", "Home", "End", "Escape", "Tab"].includes(event.key)) event.stopPropagation();
    const moves = { ArrowRight: index + 1, ArrowLeft: index - 1, Home: 0, End: last };
    if (event.key in moves) {
      event.preventDefault();
      onMove(Math.min(Math.max(moves[event.key], 0), last));
    }
  };
  const step = (to) => () => onMove(Math.min(Math.max(to, 0), last));

  return (
    <Dialog className="shot-viewer" label="Screenshot viewer" onClose={onClose} closeOnBackdrop initialFocus={(box) => box} onKeyDown={onKeyDown}>
      <div className="shot-head">
        <span className="shot-caption">{caption}</span>
        <span className={"shot-chip chip-" + (verdict || "none")}>{validationChipText(verdict)}</span>
        <span className="shot-position">{index + 1} / {images.length}</span>
        <button type="button" className="shot-close" aria-label="Close viewer" onClick={onClose}>✕</button>
      </div>
      <div className="shot-stage">
        <button type="button" className="shot-step" aria-label="Previous screenshot" aria-disabled={index === 0} onClick={step(index - 1)}>‹</button>
        {url ? <img className="shot-full" src={url} alt={"Screenshot: " + caption} /> : <span className="shot-loading">loading…</span>}
        <button type="button" className="shot-step" aria-label="Next screenshot" aria-disabled={index === last} onClick={step(index + 1)}>›</button>
      </div>
      <div className="shot-foot">
        <span className="shot-file">{image.name}</span>
        <span className="muted">{FOOT_KEYS}</span>
      </div>
    </Dialog>
  );
}

/**
 * The screenshots a task produced in its working folder, as a row of thumbnails with a viewer.
 * Absent when there are none. Draw it with `key={cwd}`: what it asked for belongs to one folder.
 * @param {{cwd: string, verdict?: string, refresh?: unknown}} props `refresh` changes at each turn end
 */
export function ScreenshotStrip({ cwd, verdict, refresh }) {
  const { images, urls, load } = useScreenshots(cwd, refresh);
  const [open, setOpen] = useState(null);
  const thumbs = useRef([]);
  const opener = useRef(null);

  const shown = open === null || !images.length ? null : Math.min(open, images.length - 1);
  useEffect(() => {
    if (shown !== null) load(images[shown].path);
  }, [shown, images, load]);

  if (!images.length) return null;
  const close = () => {
    setOpen(null);
    const back = opener.current;
    opener.current = null;
    back?.focus();
  };
  return (
    <section className="shot-strip" aria-label="Screenshots">
      <p className="shot-title">{stripTitle(images.length)}</p>
      <div className="shot-row">
        {images.map((image, i) => (
          <Thumbnail
            key={image.path}
            image={image}
            url={urls[image.path]}
            onVisible={load}
            buttonRef={(el) => {
              thumbs.current[i] = el;
            }}
            onOpen={() => {
              opener.current = thumbs.current[i];
              setOpen(i);
            }}
          />
        ))}
      </div>
      {/* The viewer covers the window, so it is drawn at the page's top: the task's columns
          keep what they draw inside their own box. */}
      {shown !== null && createPortal(<ScreenshotViewer images={images} index={shown} urls={urls} verdict={verdict} onMove={setOpen} onClose={close} />, document.body)}
    </section>
  );
}
