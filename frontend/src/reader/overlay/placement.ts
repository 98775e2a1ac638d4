import type { RegionSelection } from "./types";

const gap = 12;
const margin = 16;

export interface Size {
  width: number;
  height: number;
}

// Where the bubble goes: right of the clicked rectangle when it fits there with the margin to the
// window's edge, else left of it; always the margin inside the window, its top at the rectangle's.
export function placePopover(rect: RegionSelection["rect"], bubble: Size, view: Size): { left: number; top: number } {
  const right = rect.left + rect.width + gap;
  const left = right + bubble.width + margin <= view.width ? right : rect.left - gap - bubble.width;
  return {
    left: Math.max(margin, Math.min(left, view.width - margin - bubble.width)),
    top: Math.max(margin, Math.min(rect.top, view.height - margin - bubble.height)),
  };
}
