import { useEffect, useRef } from "react";

// How long a frame's page may take to answer before the frame counts as failed.
const answerWithin = 15_000;

// A page hears nothing when one of its frames fails to load (an unreachable host, an address the
// page's policy refuses, a missing page): the frame shows an error page and fires "load" as usual.
// So the frame's address is asked for once beside it. An answer from another origin is opaque, and
// then only its arrival counts.
export function useFrameProbe(address: string, onFailed: () => void): void {
  const latest = useRef(onFailed);
  latest.current = onFailed;
  useEffect(() => {
    let current = true;
    const fail = () => {
      if (current) latest.current();
    };
    fetch(address, {
      cache: "no-store",
      mode: "no-cors",
      referrerPolicy: "no-referrer",
      signal: AbortSignal.timeout(answerWithin),
    }).then((response) => {
      if (response.type !== "opaque" && !response.ok) fail();
    }, fail);
    return () => {
      current = false;
    };
  }, [address]);
}
