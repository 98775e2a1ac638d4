// Comic archives: every image in the zip is a page, in natural name order.
import { type Archive, ArchiveFailure, isImageName, naturalCompare } from "./archive";
import type { LoadedImages, LoadedPage } from "./types";

function pageNames(archive: Archive): string[] {
  const names = archive.entries
    // Finder's resource forks carry image names but no images.
    .filter((entry) => !entry.folder && !entry.name.startsWith("__MACOSX/") && isImageName(entry.name))
    .map((entry) => entry.name);
  // A name given twice is one page, as the archive's own lookup knows only its last entry.
  return [...new Set(names)].sort(naturalCompare);
}

export async function loadCbz(archive: Archive, firstOnly: boolean): Promise<LoadedImages> {
  const names = pageNames(archive);
  const first = names[0];
  if (first === undefined) throw new ArchiveFailure("这个 CBZ 中没有可阅读的图片。");
  const { urls } = archive;
  try {
    const pages: LoadedPage[] = [];
    for (const name of firstOnly ? [first] : names) {
      const url = await urls.url(name);
      if (url) pages.push({ url, number: pages.length + 1, entries: [] });
    }
    // A served first page is drawn from its own address; reading it as data as well would move
    // its bytes twice.
    const cover = archive.served ? undefined : await urls.dataUrl(first);
    return { kind: "image", pages, total: pages.length, cover, cleanup: urls.revokeAll };
  } catch (failure) {
    urls.revokeAll();
    throw failure;
  }
}
