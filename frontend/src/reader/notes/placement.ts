import type { Rect } from "./useTextSelection";

const gap = 8;
const margin = 12;

interface Size {
  width: number;
  height: number;
}

// Where something offered for a passage goes: centred over it, above it when `above` is preferred
// and there is room, else below it (or above, when there is no room below); always inside the window.
export function placeNear(rect: Rect, box: Size, view: Size, above: boolean): { left: number; top: number } {
  const over = rect.top - gap - box.height;
  const under = rect.top + rect.height + gap;
  const fitsOver = over >= margin;
  const fitsUnder = under + box.height <= view.height - margin;
  const top = (above && fitsOver) || !fitsUnder ? (fitsOver ? over : margin) : under;
  const left = rect.left + rect.width / 2 - box.width / 2;
  return {
    left: Math.max(margin, Math.min(left, view.width - margin - box.width)),
    top: Math.max(margin, Math.min(top, view.height - margin - box.height)),
  };
}
