// Comic archives: every image in the zip is a page, in natural name order.
import { type Archive, ArchiveFailure, isImageName, naturalCompare } from "./archive";
import type { LoadedImages, LoadedPage } from "./types";

function pageNames(archive: Archive): string[] {
  const names = archive.entries
    // Finder's resource forks carry image names but no images.
    .filter((entry) => !entry.folder && !entry.name.startsWith("__MACOSX/") && isImageName(entry.name))
    .map((entry) => entry.name);
  // A name given twice is one page: the archive knows only its last entry.
  return [...new Set(names)].sort(naturalCompare);
}

// Pages are the entries' own addresses, fetched by the web view as they are shown; the first page
// stands as the cover picture, so nothing is read here but the listing.
export function loadCbz(archive: Archive, firstOnly: boolean): LoadedImages {
  const names = pageNames(archive);
  if (names.length === 0) throw new ArchiveFailure("这个 CBZ 中没有可阅读的图片。");
  const pages: LoadedPage[] = (firstOnly ? names.slice(0, 1) : names).map((name, index) => ({
    url: archive.address(name)!,
    number: index + 1,
    entries: [],
  }));
  return { kind: "image", pages, total: pages.length, cleanup: () => {} };
}
