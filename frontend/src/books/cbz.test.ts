import { afterEach, describe, expect, it, vi } from "vitest";

import { coverCandidate } from "./covers";
import { loadBook } from "./loadBook";
import { countObjectUrls, dataUrlOf, dataUrlText, serveArchive, stubFetch, zipBytes } from "./testing";
import type { LoadedImages, LoadInput } from "./types";

const work: LoadInput = {
  url: "/__vellora/book/c1/source",
  format: "CBZ",
  title: "漫画",
  category: "漫画",
  cover: null,
  page: 1,
};

async function loadComic(entries: Record<string, string>, firstOnly = false) {
  stubFetch(await zipBytes(entries));
  return (await loadBook(work, { firstOnly })) as LoadedImages;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("CBZ", () => {
  const comic = {
    "10.jpg": "ten",
    "2.jpg": "two",
    "__MACOSX/._1.jpg": "fork",
    "notes.txt": "notes",
    "extras/": "",
  };

  it("makes a page of every image, in natural order, with the first as cover", async () => {
    const urls = countObjectUrls();
    const book = await loadComic(comic);
    expect(book.kind).toBe("image");
    expect(book.total).toBe(2);
    expect(book.pages).toEqual([
      { url: "blob:vellora/1", number: 1, entries: [] },
      { url: "blob:vellora/2", number: 2, entries: [] },
    ]);
    expect(await urls.blobs[0]?.text()).toBe("two");
    expect(urls.blobs[0]?.type).toBe("image/jpeg");
    expect(book.cover).toBe(dataUrlOf("image/jpeg", "two"));

    book.cleanup();
    expect(urls.revoked).toEqual(["blob:vellora/1", "blob:vellora/2"]);
  });

  it("unpacks only the first page when asked for the first only", async () => {
    const urls = countObjectUrls();
    const book = await loadComic(comic, true);
    expect(book.pages.map((page) => page.number)).toEqual([1]);
    expect(book.total).toBe(1);
    expect(urls.created).toHaveLength(1);
    expect(book.cover).toBe(dataUrlOf("image/jpeg", "two"));
  });

  it("fails when no image is left to read", async () => {
    const urls = countObjectUrls();
    const loading = loadComic({ "__MACOSX/._1.jpg": "fork", "notes.txt": "notes", "pages/": "" });
    await expect(loading).rejects.toThrow("这个 CBZ 中没有可阅读的图片。");
    expect(urls.created).toEqual([]);
  });

  it("gives the same pages and cover entry by entry as read whole, moving only the listing", async () => {
    const urls = countObjectUrls();
    const whole = await loadComic(comic);
    const pagesOf = (book: LoadedImages, contentAt: (url: string) => Promise<string | undefined>) =>
      Promise.all(book.pages.map(async ({ url, ...rest }) => ({ ...rest, content: await contentAt(url) })));
    const wholePages = await pagesOf(whole, (url) => urls.blobs[urls.created.indexOf(url)]!.text());

    const { fetch, contentAt } = await serveArchive(comic);
    const served = (await loadBook(work)) as LoadedImages;
    expect(served).toMatchObject({ kind: "image", total: whole.total });
    expect(await pagesOf(served, async (url) => contentAt(url))).toEqual(wholePages);
    // The cover is drawn from the same picture: the first page at its own address.
    expect(contentAt(coverCandidate(served)!)).toBe(dataUrlText(coverCandidate(whole)!));
    // The web view fetches each page when it shows it; no object URL is made.
    expect(fetch.mock.calls.map(([url]) => url)).toEqual(["/__vellora/book/c1/source", "/__vellora/book/c1/entries"]);
    expect(urls.created).toHaveLength(2);
    served.cleanup();
  });
});
