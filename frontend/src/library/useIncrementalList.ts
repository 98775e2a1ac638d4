import { type RefObject, useEffect, useLayoutEffect, useRef, useState } from "react";

// Cards come in steps, so a library of thousands of works opens at once.
export const listStep = 24;
// The next step loads while the marker is still this far below the visible part of the main area.
const loadAhead = "600px";

export interface IncrementalList {
  // How many of the items to show.
  shown: number;
  // Goes on an element after the last shown item while there are more.
  marker: RefObject<HTMLDivElement | null>;
  more: boolean;
}

// Shows `listStep` items, and `listStep` more whenever the marker comes near the visible part of the
// scrolling main area; starts again, from the top of the main area that holds `view`, when shown
// and whenever `resetKey` changes (a marker left at the bottom would load the next steps at once).
export function useIncrementalList(
  total: number,
  resetKey: string,
  view: RefObject<HTMLElement | null>,
): IncrementalList {
  const [key, setKey] = useState(resetKey);
  const [count, setCount] = useState(listStep);
  if (key !== resetKey) {
    setKey(resetKey);
    setCount(listStep);
  }
  const shown = Math.min(key === resetKey ? count : listStep, total);
  const more = shown < total;
  const marker = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const area = view.current?.closest(".main-area");
    if (area) area.scrollTop = 0;
  }, [resetKey, view]);

  // A new observer after every step: its first report says whether the marker is still near, which
  // an observer that stayed would never repeat.
  useEffect(() => {
    const element = marker.current;
    if (!more || !element || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        observer.disconnect();
        setCount((current) => current + listStep);
      },
      { root: element.closest(".main-area"), rootMargin: loadAhead },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [more, shown, resetKey]);

  return { shown, marker, more };
}
