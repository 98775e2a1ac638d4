import { afterEach, describe, expect, it, vi } from "vitest";

import { translate } from "../i18n/translate";
import { loadBook } from "./loadBook";
import { serveArchive, serveRanges, stubFetch } from "./testing";
import type { LoadedPdf, LoadInput } from "./types";

// PDF.js needs a real browser; the loader's part is handing it the file read by ranges.
const pdfDocument = { numPages: 7 } as LoadedPdf["pdf"];
const loadPdf = vi.hoisted(() => vi.fn());
vi.mock("./pdf", () => ({ loadPdf, pdfChunkBytes: 4 }));

const english = (key: string, ...args: (string | number)[]) => translate("en", key, args);

function work(format: string, extra: Partial<LoadInput> = {}): LoadInput {
  return { url: "/__vellora/book/w1/source", format, title: "作品", category: "书籍", cover: null, page: 1, ...extra };
}

function refuseRanges(contentRange: string) {
  const answer = () => new Response(null, { status: 416, headers: { "Content-Range": contentRange } });
  vi.stubGlobal("fetch", vi.fn(async () => answer()));
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("loadBook", () => {
  it("returns an image work's pages as they are, without fetching", async () => {
    const fetch = stubFetch("");
    const pages = [
      { url: "/__vellora/book/w1/page/1", number: 1, entries: [{ original: "a", translated: "b" }] },
      { url: "/__vellora/book/w1/page/2", number: 2, entries: [] },
    ];
    const book = await loadBook(work("画册", { pages }));
    expect(book).toMatchObject({ kind: "image", total: 2 });
    expect(book.kind === "image" && book.pages).toBe(pages);
    book.cleanup();
    expect(fetch).not.toHaveBeenCalled();
  });

  it("opens a small PDF from its whole bytes", async () => {
    const cleanup = vi.fn();
    loadPdf.mockResolvedValue({ kind: "pdf", pdf: pdfDocument, total: 7, cleanup });
    const bytes = new TextEncoder().encode("%PDF-1.7 and the rest");
    serveRanges(bytes);
    const book = await loadBook(work("PDF"));
    expect(loadPdf).toHaveBeenCalledWith(expect.objectContaining({ size: bytes.length, whole: true }));
    expect(Array.from(loadPdf.mock.calls[0]?.[0].head)).toEqual(Array.from(bytes));
    expect(book).toMatchObject({ kind: "pdf", pdf: pdfDocument, total: 7 });
  });

  it.each([
    ["whole, as the host does", () => serveRanges(new Uint8Array())],
    ["with 416, as Chromium's cache holding the empty file does", () => refuseRanges("bytes 0-0/0")],
    ["with 416 and the length alone", () => refuseRanges("bytes */0")],
  ])("reports an empty PDF as a damaged file when its first range is answered %s", async (_, serve) => {
    loadPdf.mockClear();
    serve();
    await expect(loadBook(work("PDF"))).rejects.toThrow(new Error("文件暂时无法读取。"));
    await expect(loadBook(work("PDF"), { t: english })).rejects.toThrow(new Error("The file can't be read right now."));
    expect(loadPdf).not.toHaveBeenCalled();
  });

  it.each([
    ["TXT", "# Not a heading", "<p># Not a heading</p>"],
    ["MD", "# A heading", "<h1>A heading</h1>\n"],
  ])("reads %s as text", async (format, content, html) => {
    stubFetch(content);
    const book = await loadBook(work(format));
    expect(book.kind === "text" && book.chapters).toEqual([{ title: "作品", html }]);
  });

  it.each([
    ["the content server answers 404", () => stubFetch("", 404)],
    [
      "the content server cannot be reached",
      () => vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("Load failed"))),
    ],
  ])("reports a missing file when %s", async (_, stub) => {
    stub();
    await expect(loadBook(work("PDF"))).rejects.toThrow("找不到本地文件。请检查文件是否被移动，或重新导入。");
    await expect(loadBook(work("PDF"), { t: english })).rejects.toThrow(
      "The local file can't be found. Check whether it was moved, or import it again.",
    );
  });

  it("refuses a zip of another format, in the interface language", async () => {
    await serveArchive({ "a.jpg": "a" });
    await expect(loadBook(work("ZIP"))).rejects.toThrow("暂不支持这种文件格式。");
    await expect(loadBook(work("RAR"), { t: english })).rejects.toThrow("This file format isn't supported yet.");
  });

  it.each([
    ["passes the zip reader's own words on for a broken archive", { damaged: true }, "Not a zip archive"],
    [
      "refuses an archive that declares too much, in the interface language",
      { declared: { "1.jpg": 1_500_000_001 } },
      "This work is larger than 1.5 GB when unpacked. Extract it to a folder of images first, then import the folder.",
    ],
  ])("%s", async (_, options, message) => {
    await serveArchive({ "1.jpg": "one" }, options);
    await expect(loadBook(work("CBZ"), { t: english })).rejects.toThrow(new Error(message));
  });

  it("reports a missing archive as a missing file", async () => {
    stubFetch("", 404);
    await expect(loadBook(work("EPUB"))).rejects.toThrow("找不到本地文件。请检查文件是否被移动，或重新导入。");
  });
});
