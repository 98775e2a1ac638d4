import type { LoadedBook } from "../books/types";
import type { Entry } from "../bridge/types";

// Text with every tag replaced by a space, so that words of neighbouring blocks stay apart, and
// entities decoded, so that "&amp;" is found as "&" and never as "amp".
export function chapterText(html: string): string {
  const spaced = html.replace(/<[^>]*>/g, " ");
  return new DOMParser().parseFromString(spaced, "text/html").documentElement.textContent ?? "";
}

function entriesText(entries: readonly Entry[]): string {
  return entries.map((entry) => `${entry.original} ${entry.translated}`).join(" ");
}

async function pdfPageText(loaded: Extract<LoadedBook, { kind: "pdf" }>, number: number): Promise<string> {
  const page = await loaded.pdf.getPage(number);
  const content = await page.getTextContent();
  return content.items.map((item) => ("str" in item ? item.str : "")).join(" ");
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
