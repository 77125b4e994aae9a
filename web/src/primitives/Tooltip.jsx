import { cloneElement, useCallback, useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { placeTooltip } from "./tooltipPlacement.js";

export const HOVER_DELAY_MS = 350;

// Every tooltip is drawn into one layer at the top of the page rather than straight into the body.
// The layer keeps its own layout, so a tooltip coming or going (with a chip that shows while the
// agent reports its context, say) does not lay out and repaint the whole window.
function tipLayer() {
  let layer = document.getElementById("tip-layer");
  if (!layer) {
    layer = document.createElement("div");
    layer.id = "tip-layer";
    document.body.append(layer);
  }
  return layer;
}

/** Explains a control after a short hover, or at once on keyboard focus. */
export function Tooltip({ text, children, focusable = false, side = "below" }) {
  const id = "tip-" + useId().replace(/:/g, "");
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState({ left: -9999, top: -9999 });
  const timer = useRef(null);
  const wrap = useRef(null);
  const tip = useRef(null);

  const cancel = () => {
    clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);

  useLayoutEffect(() => {
    if (!open || !wrap.current || !tip.current) return;
    const control = wrap.current.firstElementChild ?? wrap.current;
    const box = control.getBoundingClientRect();
    const size = tip.current.getBoundingClientRect();
    setPosition(placeTooltip(box, size, { width: window.innerWidth, height: window.innerHeight }, side));
  }, [open, side, text]);

  const show = useCallback(() => {
    cancel();
    setOpen(true);
  }, []);
  const hide = useCallback(() => {
    cancel();
    setOpen(false);
  }, []);

  const child = children;
  const described = [child.props["aria-describedby"], id].filter(Boolean).join(" ");
  const disabled = Boolean(child.props.disabled);
  const control = cloneElement(child, {
    "aria-describedby": described,
    title: undefined,
    ...(focusable ? { tabIndex: 0 } : {}),
  });

  return (
    <span
      ref={wrap}
      className={disabled ? "tip-wrap boxed" : "tip-wrap"}
      onMouseEnter={() => {
        cancel();
        timer.current = setTimeout(() => setOpen(true), HOVER_DELAY_MS);
      }}
      onMouseLeave={hide}
      onFocus={show}
      onBlur={hide}
      onKeyDown={(event) => event.key === "Escape" && hide()}
    >
      {control}
      {createPortal(
        <span ref={tip} id={id} role="tooltip" className={open ? "tip open" : "tip"} style={position}>
          {text}
        </span>,
        tipLayer(),
      )}
    </span>
  );
}
