import { describe, expect, it } from "vitest";

import type { BookDetail, Entry } from "../../bridge/types";
import { canTranslate, entryKey, pageEntries } from "./entries";

const entry = (text: string): Entry => ({ original: text, translated: `译 ${text}` });

function detail(extra: Partial<BookDetail>): BookDetail {
  return { id: "w", title: "", format: "PDF", category: "杂志", url: "/w", ...extra } as BookDetail;
}

describe("pageEntries", () => {
  const album = detail({
    format: "画册",
    pages: [
      { url: "/1.jpg", number: 1, entries: [entry("a")] },
      { url: "/2.jpg", number: 2, entries: [entry("b"), entry("c")] },
    ],
  });
  // Translated pages come by number, not by position, and a page may have none recorded.
  const pdf = detail({
    translationPages: [
      { number: 3, entries: [entry("three")] },
      { number: 1, entries: [entry("one")] },
      { number: 2, entries: null },
    ],
  });

  it.each([
    ["an image work's n-th page", album, "image", 2, [entry("b"), entry("c")]],
    ["an image work past its last page", album, "image", 3, []],
    ["a CBZ, whose detail has no pages", detail({ format: "CBZ" }), "image", 1, []],
    ["the PDF page of that number", pdf, "pdf", 1, [entry("one")]],
    ["a PDF page translated without entries", pdf, "pdf", 2, []],
    ["a PDF page never translated", pdf, "pdf", 4, []],
    ["a PDF without translation", detail({}), "pdf", 1, []],
    ["a text work", album, "text", 1, []],
    ["no detail yet", null, "image", 1, []],
    ["no loaded work yet", album, null, 1, []],
  ] as const)("for %s", (_, record, kind, page, entries) => {
    expect(pageEntries(record, kind, page)).toEqual(entries);
  });
});

describe("entryKey and canTranslate", () => {
  it("joins page and index with a colon", () => {
    expect(entryKey(12, 0)).toBe("12:0");
  });

  it.each([
    ["PDF", true],
    ["画册", true],
    ["pdf", false],
    ["CBZ", false],
    ["EPUB", false],
    ["TXT", false],
  ])("%s can be translated: %s", (format, expected) => {
    expect(canTranslate(format)).toBe(expected);
  });
});
