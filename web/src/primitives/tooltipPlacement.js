// Where a tooltip goes, from the control's box, its own size and the window's size.
export const TIP_GAP = 6;
export const TIP_MARGIN = 8;

const clamp = (value, low, high) => Math.max(low, Math.min(value, high));

/**
 * @param {{left: number, top: number, right: number, bottom: number, width: number, height: number}} box
 * @param {{width: number, height: number}} tip
 * @param {{width: number, height: number}} view
 * @param {"below" | "left"} side
 */
export function placeTooltip(box, tip, view, side = "below") {
  let left;
  let top;
  if (side === "left") {
    left = box.left - TIP_GAP - tip.width;
    top = box.top + box.height / 2 - tip.height / 2;
  } else {
    left = box.left + box.width / 2 - tip.width / 2;
    top = box.bottom + TIP_GAP;
    if (top + tip.height > view.height - TIP_MARGIN) top = Math.max(TIP_MARGIN, box.top - TIP_GAP - tip.height);
  }
  return {
    left: clamp(left, TIP_MARGIN, view.width - tip.width - TIP_MARGIN),
    top: clamp(top, TIP_MARGIN, view.height - tip.height - TIP_MARGIN),
  };
}
