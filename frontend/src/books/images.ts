// Image works (folders, single images, magazine issues) arrive from the host as ready page lists.
import type { LoadedImages, LoadedPage } from "./types";

export function loadImages(pages: LoadedPage[]): LoadedImages {
  return { kind: "image", pages, total: pages.length, cleanup: () => {} };
}
