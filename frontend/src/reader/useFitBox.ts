import { type RefObject, useEffect, useState } from "react";

import { estimatedFitBox, type Size } from "./fit";

// The element's client size less its padding, in whole pixels and never below 1 by 1.
function innerSize(element: HTMLElement): Size {
  const style = getComputedStyle(element);
  const across = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
  const down = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
  return {
    width: Math.max(1, Math.round(element.clientWidth - across)),
    height: Math.max(1, Math.round(element.clientHeight - down)),
  };
}

// The room pages have in the content area, measured again whenever the area changes size; a burst
// of size changes (a window being dragged larger) is measured once per animation frame.
export function useFitBox(area: RefObject<HTMLElement | null>): Size {
  const [box, setBox] = useState(estimatedFitBox);

  useEffect(() => {
    const element = area.current;
    if (!element) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const next = innerSize(element);
      setBox((was) => (was.width === next.width && was.height === next.height ? was : next));
    };
    const observer = new ResizeObserver(() => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    });
    observer.observe(element);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [area]);

  return box;
}
