import { useState } from "react";

import { zoomIn, zoomOut } from "./fit";

const smallestText = 14;
const largestText = 32;

const textWithin = (size: number) => Math.min(largestText, Math.max(smallestText, Math.round(size)));

// How this reading is shown: zoom, two-page mode and text size start fresh with every opening and
// are never stored.
export function useReadingOptions(storedTextSize: number) {
  const [zoom, setZoom] = useState(1);
  const [twoPage, setTwoPage] = useState(false);
  const [textSize, setTextSize] = useState(() => textWithin(storedTextSize));

  return {
    zoom,
    zoomIn: () => setZoom(zoomIn),
    zoomOut: () => setZoom(zoomOut),
    fitPage: () => setZoom(1),
    twoPage,
    toggleTwoPage: () => setTwoPage((was) => !was),
    textSize,
    smallerText: () => setTextSize((size) => textWithin(size - 1)),
    largerText: () => setTextSize((size) => textWithin(size + 1)),
  };
}

export type ReadingOptions = ReturnType<typeof useReadingOptions>;
