// Comic archives: every image in the zip is a page, in natural name order.
import type JSZip from "jszip";

import { ArchiveFailure, entryUrls, isImageName, naturalCompare } from "./archive";
import type { LoadedImages, LoadedPage } from "./types";

function pageNames(zip: JSZip): string[] {
  const names: string[] = [];
  zip.forEach((path, entry) => {
    // Finder's resource forks carry image names but no images.
    if (!entry.dir && !path.startsWith("__MACOSX/") && isImageName(path)) names.push(path);
  });
  return names.sort(naturalCompare);
}

export async function loadCbz(zip: JSZip, firstOnly: boolean): Promise<LoadedImages> {
  const names = pageNames(zip);
  const first = names[0];
  if (first === undefined) throw new ArchiveFailure("这个 CBZ 中没有可阅读的图片。");
  const urls = entryUrls(zip);
  try {
    const pages: LoadedPage[] = [];
    for (const name of firstOnly ? [first] : names) {
      const url = await urls.url(name);
      if (url) pages.push({ url, number: pages.length + 1, entries: [] });
    }
    const cover = await urls.dataUrl(first);
    return { kind: "image", pages, total: pages.length, cover, cleanup: urls.revokeAll };
  } catch (failure) {
    urls.revokeAll();
    throw failure;
  }
}
