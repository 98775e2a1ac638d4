// The text of a chapter or PDF page as its highlights count it: its text nodes joined, as they
// stand in the chapter's body or the page's text layer, without drawing either.

import type { LoadedBook } from "../../books/types";

export type LocationTexts = (location: number) => Promise<string | null>;

// A chapter's HTML parsed inert (no pictures fetched, nothing run).
export function chapterText(html: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  return template.content.textContent ?? "";
}

// PDF.js's text layer holds one element per text item, in order, with nothing between them.
export function joinedItems(items: readonly object[]): string {
  return items.map((item) => ("str" in item && typeof item.str === "string" ? item.str : "")).join("");
}

// Texts by location, each read once; nothing for a location the work does not have (or a work of
// pictures).
export function locationTexts(loaded: LoadedBook): LocationTexts {
  const cache = new Map<number, Promise<string | null>>();
  const read = async (location: number): Promise<string | null> => {
    if (!Number.isInteger(location) || location < 1 || location > loaded.total) return null;
    if (loaded.kind === "text") return chapterText(loaded.chapters[location - 1]?.html ?? "");
    if (loaded.kind === "image") return null;
    const page = await loaded.pdf.getPage(location);
    return joinedItems((await page.getTextContent()).items);
  };
  return (location) => {
    let text = cache.get(location);
    if (!text) {
      text = read(location);
      cache.set(location, text);
    }
    return text;
  };
}
