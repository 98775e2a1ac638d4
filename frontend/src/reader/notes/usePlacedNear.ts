import { type RefObject, useLayoutEffect, useState } from "react";

import { placeNear } from "./placement";
import type { Rect } from "./useTextSelection";

// The window position of the element `box` next to `rect`, measured again when it changes size;
// null until it is measured.
export function usePlacedNear(box: RefObject<HTMLElement | null>, rect: Rect, above: boolean) {
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const update = () =>
      setPlace(
        placeNear(
          rect,
          { width: element.offsetWidth, height: element.offsetHeight },
          { width: window.innerWidth, height: window.innerHeight },
          above,
        ),
      );
    update();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(update);
    observer.observe(element);
    return () => observer.disconnect();
  }, [box, rect, above]);
  return place;
}

// Until it is placed it is hidden (and takes no focus), so that it never shows at the corner first.
export const unplacedStyle = { left: 0, top: 0, visibility: "hidden" } as const;
