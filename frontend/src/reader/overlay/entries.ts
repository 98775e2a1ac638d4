import type { LoadedBook } from "../../books/types";
import type { BookDetail, Entry } from "../../bridge/types";

const none: Entry[] = [];

// The translation entries of page `page` (1-based): a "画册" work carries them on its n-th page
// (a CBZ has no pages in its detail), a PDF in the translated page of that number; text works
// have none.
export function pageEntries(detail: BookDetail | null, kind: LoadedBook["kind"] | null, page: number): Entry[] {
  if (!detail) return none;
  if (kind === "image") return detail.pages?.[page - 1]?.entries ?? none;
  if (kind === "pdf") return detail.translationPages?.find((translated) => translated.number === page)?.entries ?? none;
  return none;
}

// Entry `index` (from 0) of page `page`: "page:index".
export function entryKey(page: number, index: number): string {
  return `${page}:${index}`;
}

// Only PDFs and image works can be sent for translation.
export function canTranslate(format: string): boolean {
  return format === "PDF" || format === "画册";
}
