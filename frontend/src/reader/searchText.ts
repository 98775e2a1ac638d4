import type { LoadedBook } from "../books/types";
import type { Entry } from "../bridge/types";
import { radicalEquivalents } from "./radicalEquivalents";

// Text with every tag replaced by a space, so that words of neighbouring blocks stay apart, and
// entities decoded, so that "&amp;" is found as "&" and never as "amp".
export function chapterText(html: string): string {
  const spaced = html.replace(/<[^>]*>/g, " ");
  return new DOMParser().parseFromString(spaced, "text/html").documentElement.textContent ?? "";
}

function entriesText(entries: readonly Entry[]): string {
  return entries.map((entry) => `${entry.original} ${entry.translated}`).join(" ");
}

// Scripts written without spaces between words.
const unspacedStart = /^[\p{scx=Han}\p{scx=Hiragana}\p{scx=Katakana}\uFF00-\uFFEF]/u;
const unspacedEnd = /[\p{scx=Han}\p{scx=Hiragana}\p{scx=Katakana}\uFF00-\uFFEF]$/u;

// A page's text items in reading order, a space between two only where a script with spaces meets
// them: PDF.js gives Chinese text in runs as short as one character.
function joinTextItems(items: readonly string[]): string {
  let text = "";
  for (const item of items) {
    if (item === "") continue;
    if (text !== "" && !(unspacedEnd.test(text) && unspacedStart.test(item))) text += " ";
    text += item;
  }
  return text;
}

async function pdfPageText(loaded: Extract<LoadedBook, { kind: "pdf" }>, number: number): Promise<string> {
  const page = await loaded.pdf.getPage(number);
  const content = await page.getTextContent();
  return joinTextItems(content.items.map((item) => ("str" in item ? item.str : "")));
}

const supplementRadical = /[\u2E80-\u2EFF]/gu;

// Text in the form that search compares: fonts map many ideographs' glyphs to radicals that look
// the same (⼤ for 大, ⻛ for 风), which compatibility normalisation or, for the radicals' supplement
// block, Unicode's table of equivalents turn back into the ideographs; full-width letters become
// plain ones; case is ignored.
export function searchKey(text: string): string {
  return text
    .normalize("NFKC")
    .replace(supplementRadical, (radical) => radicalEquivalents[radical] ?? radical)
    .toLowerCase();
}

// The searchable text of one page or chapter: a chapter's words; a page's recognised text and
// the originals and translations of its entries.
export async function locationText(loaded: LoadedBook, number: number, entries: readonly Entry[]): Promise<string> {
  switch (loaded.kind) {
    case "text":
      return chapterText(loaded.chapters[number - 1]?.html ?? "");
    case "image":
      return entriesText(entries);
    case "pdf":
      return `${await pdfPageText(loaded, number)} ${entriesText(entries)}`;
  }
}

// Every page once, starting after the position and wrapping round, so the current page comes last.
export function searchOrder(position: number, total: number): number[] {
  return Array.from({ length: total }, (_, index) => ((position + index) % total) + 1);
}
