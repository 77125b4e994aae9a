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

/** An open tooltip in the layer, placed by its control's box and its own size before it is painted. */
function TipBubble({ id, text, side, wrap }) {
  const tip = useRef(null);
  const [position, setPosition] = useState({ left: -9999, top: -9999 });
  useLayoutEffect(() => {
    if (!wrap.current || !tip.current) return;
    const control = wrap.current.firstElementChild ?? wrap.current;
    const box = control.getBoundingClientRect();
    const size = tip.current.getBoundingClientRect();
    setPosition(placeTooltip(box, size, { width: window.innerWidth, height: window.innerHeight }, side));
  }, [side, text, wrap]);
  return createPortal(
    <span ref={tip} id={id} role="tooltip" className="tip open" style={position}>
      {text}
    </span>,
    tipLayer(),
  );
}

/** Explains a control after a short hover, or at once on keyboard focus. */
export function Tooltip({ text, children, focusable = false, side = "below" }) {
  const id = "tip-" + useId().replace(/:/g, "");
  const [open, setOpen] = useState(false);
  const timer = useRef(null);
  const wrap = useRef(null);

  const cancel = () => {
    clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);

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

  // Only an open tooltip is drawn in the layer. A closed one leaves its text beside the control in a
  // hidden element with the tooltip's id, so the control keeps its description for a screen reader;
  // a page of hundreds of controls with tooltips thus mounts no portal and lays out nothing for them.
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
      {open ? <TipBubble id={id} text={text} side={side} wrap={wrap} /> : <span id={id} hidden>{text}</span>}
    </span>
  );
}
