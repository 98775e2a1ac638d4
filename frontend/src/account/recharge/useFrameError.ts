import { type RefObject, useEffect, useRef } from "react";

// React does not pass a frame's own "error" event to its handler props, so it is listened to here.
export function useFrameError(frame: RefObject<HTMLIFrameElement | null>, onError: () => void): void {
  const latest = useRef(onError);
  latest.current = onError;
  useEffect(() => {
    const element = frame.current;
    if (!element) return;
    const listener = () => latest.current();
    element.addEventListener("error", listener);
    return () => element.removeEventListener("error", listener);
  }, [frame]);
}
