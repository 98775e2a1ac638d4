import { type MouseEvent, type PointerEvent, useRef } from "react";

export interface PageTurnOptions {
  // Only page works turn by clicks and swipes, once loaded.
  enabled: boolean;
  rightToLeft: boolean;
  next: () => void;
  previous: () => void;
  // A press while the region bubble is open only closes the bubble.
  bubbleOpen: boolean;
}

// A swipe is a touch or pen stroke at least this long, mostly sideways.
const swipeDistance = 48;

// Presses on these keep their own meaning.
const ownClicks = "button, a, input, textarea, select, summary, label, [data-overlay-target], [role=dialog]";

function ownsClick(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(ownClicks) !== null;
}

// Turning pages on the content area: a click on the half ahead of the reading direction goes
// forward and on the other half back (left to right: the right half is ahead; right to left: the
// left half), and a swipe pulls the next page in from the side it lies on.
export function usePageTurnGestures({ enabled, rightToLeft, next, previous, bubbleOpen }: PageTurnOptions) {
  const press = useRef<{ x: number; y: number; touch: boolean; bubbleOpen: boolean } | null>(null);
  const swiped = useRef(false);

  const onPointerDown = (event: PointerEvent<HTMLElement>) => {
    swiped.current = false;
    press.current = { x: event.clientX, y: event.clientY, touch: event.pointerType !== "mouse", bubbleOpen };
  };

  const onPointerUp = (event: PointerEvent<HTMLElement>) => {
    const start = press.current;
    if (!enabled || !start?.touch || start.bubbleOpen || ownsClick(event.target)) return;
    const across = event.clientX - start.x;
    const down = event.clientY - start.y;
    // A page wider than the area scrolls sideways under the finger instead.
    const area = event.currentTarget;
    if (area.scrollWidth > area.clientWidth) return;
    if (Math.abs(across) < swipeDistance || Math.abs(across) < 2 * Math.abs(down)) return;
    swiped.current = true;
    // The finger moves away from the side the next page comes from.
    const forward = rightToLeft ? across > 0 : across < 0;
    if (forward) next();
    else previous();
  };

  const onClick = (event: MouseEvent<HTMLElement>) => {
    const start = press.current;
    press.current = null;
    if (swiped.current || !enabled || start?.bubbleOpen || event.button !== 0) return;
    if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey || ownsClick(event.target)) return;
    // Selecting text is not turning a page.
    if (!(window.getSelection()?.isCollapsed ?? true)) return;
    const { left, width } = event.currentTarget.getBoundingClientRect();
    const leftHalf = event.clientX < left + width / 2;
    if (leftHalf === rightToLeft) next();
    else previous();
  };

  return { onPointerDown, onPointerUp, onClick };
}
