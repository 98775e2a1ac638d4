import { afterEach, describe, expect, it, vi } from "vitest";

import { coverCandidate } from "./covers";
import { loadBook } from "./loadBook";
import { serveArchive } from "./testing";
import type { LoadedImages, LoadInput } from "./types";

const work: LoadInput = {
  url: "/__vellora/book/c1/source",
  format: "CBZ",
  title: "漫画",
  category: "漫画",
  cover: null,
  page: 1,
};

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("CBZ", () => {
  const comic = {
    "10.jpg": "ten",
    "2.jpg": "two",
    "__MACOSX/._1.jpg": "fork",
    "notes.txt": "notes",
    "extras/": "",
  };

  it("makes a page of every image, in natural order, at the entries' own addresses", async () => {
    const server = await serveArchive(comic);
    const book = (await loadBook(work)) as LoadedImages;
    expect(book).toMatchObject({ kind: "image", total: 2 });
    expect(book.pages).toEqual([
      { url: server.addressOf("2.jpg", "c1"), number: 1, entries: [] },
      { url: server.addressOf("10.jpg", "c1"), number: 2, entries: [] },
    ]);
    // The first page stands as the cover picture; the web view fetches each page when it shows it.
    expect(coverCandidate(book)).toBe(book.pages[0]!.url);
    expect(server.asked()).toEqual(["/__vellora/book/c1/entries"]);
  });

  it("gives only the first page when asked for the first only", async () => {
    const server = await serveArchive(comic);
    const book = (await loadBook(work, { firstOnly: true })) as LoadedImages;
    expect(book.pages).toEqual([{ url: server.addressOf("2.jpg", "c1"), number: 1, entries: [] }]);
    expect(book.total).toBe(1);
  });

  it("fails when no image is left to read", async () => {
    await serveArchive({ "__MACOSX/._1.jpg": "fork", "notes.txt": "notes", "pages/": "" });
    await expect(loadBook(work)).rejects.toThrow("这个 CBZ 中没有可阅读的图片。");
  });
});
