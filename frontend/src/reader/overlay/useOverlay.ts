import { useCallback, useState } from "react";

import type { RegionSelection } from "./types";

function changed(before: readonly unknown[], now: readonly unknown[]): boolean {
  return before.length !== now.length || now.some((value, index) => !Object.is(value, before[index]));
}

// The overlay's state in the reader. The selected region belongs to what is on screen: it clears
// when any value in `clearOn` changes, when regions are shown or hidden, and when the study panel
// opens or closes.
export function useOverlay(clearOn: readonly unknown[]) {
  const [studyOpen, setStudyOpen] = useState(false);
  const [regionsShown, setRegionsShown] = useState(true);
  const [selection, setSelection] = useState<RegionSelection | null>(null);

  // Compared while rendering, so a stale bubble is never drawn for the new state.
  const watched = [...clearOn, regionsShown, studyOpen];
  const [seen, setSeen] = useState(watched);
  if (changed(seen, watched)) {
    setSeen(watched);
    setSelection(null);
  }

  const select = useCallback((next: RegionSelection) => setSelection(next), []);
  const clearSelection = useCallback(() => setSelection(null), []);

  return { studyOpen, setStudyOpen, regionsShown, setRegionsShown, selection, select, clearSelection };
}
