import type { PDFDocumentProxy } from "pdfjs-dist";

import type { BookDetail, Entry } from "../bridge/types";
import type { Argument } from "../i18n/translate";

// Turns a key text and its arguments into the text shown in the interface language.
export type Translator = (key: string, ...args: Argument[]) => string;

export interface LoadedPage {
  url: string;
  // 1-based.
  number: number;
  // Translated text of the page; empty for a CBZ.
  entries: Entry[];
}

export interface Chapter {
  title: string;
  // Sanitised HTML fragment.
  html: string;
}

// A place inside one chapter of a text work, for the chapter view to scroll to.
export type ChapterPlace =
  // The element of that id (an EPUB link's fragment).
  | { id: string }
  // The chapter's n-th heading element, from 0 (a Markdown heading).
  | { heading: number }
  // The chapter's n-th line of text, from 0 (a plain-text chapter title).
  | { line: number }
  // Characters of the chapter's searchable text (`chapterText`), from `offset` (a search match).
  | { offset: number; length: number };

// One entry of a work's own table of contents.
export interface ContentsEntry {
  // Plain text.
  title: string;
  // The 1-based page or chapter it leads to; null when it points to nothing in the work.
  target: number | null;
  place?: ChapterPlace;
  children: ContentsEntry[];
}

interface Loaded {
  // Pages (image, pdf) or chapters (text); at least 1 for text.
  total: number;
  // The work's own table of contents, read on the first call; absent for works that have none
  // (comics and pictures).
  contents?: () => Promise<ContentsEntry[]>;
  // A data URL of an image found inside an archive, for cover generation.
  cover?: string;
  // Releases what the load holds (the PDF document). Call exactly once.
  cleanup: () => void;
}

export interface LoadedImages extends Loaded {
  kind: "image";
  pages: LoadedPage[];
}

export interface LoadedPdf extends Loaded {
  kind: "pdf";
  pdf: PDFDocumentProxy;
}

export interface LoadedText extends Loaded {
  kind: "text";
  chapters: Chapter[];
}

export type LoadedBook = LoadedImages | LoadedPdf | LoadedText;

export interface LoadOptions {
  // A CBZ gives only its first page, an EPUB its first readable chapter.
  firstOnly?: boolean;
  t?: Translator;
}

// What the loader reads of a work's detail record.
export type LoadInput = Pick<BookDetail, "url" | "format" | "title" | "category" | "pages" | "cover" | "page">;
