import { type RefObject, useEffect, useState } from "react";

import { reader } from "../bridge/reader";
import { useActionRunner } from "../ui/toast";

export interface Chromes {
  top: boolean;
  bottom: boolean;
}

const hidden: Chromes = { top: false, bottom: false };
const shownBoth: Chromes = { top: true, bottom: true };

// How near an edge the pointer must come to call its chrome in, and how far beyond the chrome it
// may wander before the chrome slides away again.
const reach = 20;
const slack = 24;
const assumedTopHeight = 116;
const assumedBottomHeight = 60;

export interface ChromeElements {
  reader: RefObject<HTMLElement | null>;
  top: RefObject<HTMLElement | null>;
  bottom: RefObject<HTMLElement | null>;
}

export interface Fullscreen {
  on: boolean;
  chromes: Chromes;
  toggle: () => void;
  leave: () => void;
  // Tab: both chromes, while in full screen.
  showChromes: () => void;
  track: (clientY: number) => void;
}

// The chromes a pointer at `clientY` calls in or sends away; between the two distances nothing changes.
function nextChromes(clientY: number, elements: ChromeElements, was: Chromes): Chromes {
  const area = elements.reader.current?.getBoundingClientRect();
  if (!area) return was;
  const fromTop = clientY - area.top;
  const fromBottom = area.bottom - clientY;
  const topHeight = elements.top.current?.offsetHeight || assumedTopHeight;
  const bottomHeight = elements.bottom.current?.offsetHeight || assumedBottomHeight;
  const top = fromTop <= reach ? true : fromTop > topHeight + slack ? false : was.top;
  const bottom = fromBottom <= reach ? true : fromBottom > bottomHeight + slack ? false : was.bottom;
  return top === was.top && bottom === was.bottom ? was : { top, bottom };
}

// The host's full-screen flag, kept in step with its event, and the chromes that slide in over the
// page while it is on.
export function useFullscreen(elements: ChromeElements): Fullscreen {
  const run = useActionRunner();
  const [on, setOn] = useState(false);
  const [chromes, setChromes] = useState(hidden);

  useEffect(() => {
    let listening = true;
    reader.fullscreenState().then(
      (flag) => {
        if (listening) setOn(flag);
      },
      () => {},
    );
    const stop = reader.onFullscreenChange(setOn);
    return () => {
      listening = false;
      stop();
    };
  }, []);

  // A change of mode always starts with both chromes out of the way.
  useEffect(() => setChromes(hidden), [on]);

  const toggle = () => {
    void run(async () => {
      const flag = await reader.fullscreen();
      setOn(flag);
      if (flag && document.activeElement instanceof HTMLElement) document.activeElement.blur();
    });
  };

  const leave = () => {
    void run(async () => setOn(await reader.fullscreen(false)));
  };

  return {
    on,
    chromes: on ? chromes : hidden,
    toggle,
    leave,
    showChromes: () => {
      if (on) setChromes(shownBoth);
    },
    track: (clientY) => {
      if (on) setChromes((was) => nextChromes(clientY, elements, was));
    },
  };
}
