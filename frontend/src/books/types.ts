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

interface Loaded {
  // Pages (image, pdf) or chapters (text); at least 1 for text.
  total: number;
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
