// Sizes of drawn pages and the zoom steps, kept apart from the components so they can be checked
// without a layout engine.

export interface Size {
  width: number;
  height: number;
}

export const minZoom = 0.5;
export const maxZoom = 2.5;
// The width-to-height ratio an image page is given until its picture has loaded.
export const assumedImageRatio = 0.7;

const oneDecimal = (value: number) => Math.round(value * 10) / 10;

export function zoomOut(zoom: number): number {
  return Math.max(minZoom, oneDecimal(zoom - 0.1));
}

export function zoomIn(zoom: number): number {
  return Math.min(maxZoom, oneDecimal(zoom + 0.1));
}

// Before the content area has been measured: the window less the chrome around the pages.
export function estimatedFitBox(): Size {
  return { width: Math.max(1, window.innerWidth - 70), height: Math.max(1, window.innerHeight - 250) };
}

// The room one page has: two pages side by side share the width.
export function pageBox(fit: Size, twoPage: boolean): Size {
  return twoPage ? { width: fit.width / 2, height: fit.height } : fit;
}

// Whole pixels, rounded down so that a page at 100 % never overflows the area by a fraction, but
// not below what the arithmetic meant: 700 × 0.7 comes out as 489.99….
export function wholePixels(size: Size): Size {
  return { width: Math.floor(size.width + 1e-6), height: Math.floor(size.height + 1e-6) };
}

export function imageFrame(box: Size, ratio: number, zoom: number): Size {
  const height = Math.min(box.height, box.width / ratio) * zoom;
  return wholePixels({ width: height * ratio, height });
}

export function pdfScale(box: Size, page: Size, zoom: number): number {
  return Math.min(box.height / page.height, box.width / page.width) * zoom;
}
