import "./coverTile.css";

import { type RefObject, useEffect, useRef, useState } from "react";

import { requestCover } from "../books/covers";
import type { BookDetail, BookSummary } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { authorLabel, formatLabel } from "../i18n/translate";
import { CategorySymbol } from "./CategorySymbol";

export type CoverSize = "card" | "tile" | "dialog";

export interface CoverTileProps {
  book: BookSummary;
  // Receives the work's record once a cover has been made for it.
  onCover?: (summary: BookSummary) => void;
  size?: CoverSize;
}

// Placeholders ask for their cover this far ahead of coming into view.
const coverMargin = "400px";

const categoryStyles: Record<string, string> = { 杂志: "magazine", 漫画: "comic", 书籍: "book" };
const formatStyles: Record<string, string> = {
  PDF: "pdf",
  EPUB: "epub",
  CBZ: "cbz",
  TXT: "txt",
  MD: "md",
  画册: "images",
};

// User categories and unknown formats share a neutral style.
function styleOf(styles: Record<string, string>, value: string, other: string): string {
  return Object.hasOwn(styles, value) ? styles[value]! : other;
}

// The element whose scrolling brings the tile into view: the frame's main area, or else the window.
// Found by its place, not by computed styles: asking thousands of tiles' ancestors for their style
// made every step of a long list recompute the styles of the whole page.
function scrollingAncestor(element: Element): Element | null {
  return element.closest(".main-area");
}

// The detail record that `requestCover` may answer with carries the work's pages: the shell keeps
// summaries only.
function summaryOf(record: BookSummary): BookSummary {
  const { url: _url, pages: _pages, translationPages: _translations, ...summary } = record as BookDetail;
  return summary;
}

// Works whose cover was asked for in this page's life. Once per work, not per tile: a long list
// draws a step's cards again each time it comes back into view, and a work whose cover cannot be
// made would be loaded again every time. A request skipped because no tile of its work was left
// counts as none.
const askedWorks = new Set<string>();

// How many tiles of each work without a cover are drawn. A request whose turn comes when none is
// left is skipped: scrolling through a long list asks for thousands of covers, and the cards in
// view should not wait behind the ones scrolled past and dropped.
const drawnTiles = new Map<string, number>();

// Asks once for a cover of a work that has none, when its tile comes near the visible area.
function useRequestedCover(
  frame: RefObject<HTMLElement | null>,
  book: BookSummary,
  onCover: CoverTileProps["onCover"],
): string | null {
  const [made, setMade] = useState<{ id: string; cover: string } | null>(null);
  const latestOnCover = useRef(onCover);
  useEffect(() => {
    latestOnCover.current = onCover;
  });

  const cover = made?.id === book.id ? made.cover : null;
  const wanted = !book.cover && cover === null;
  const id = book.id;

  useEffect(() => {
    if (!wanted) return;
    drawnTiles.set(id, (drawnTiles.get(id) ?? 0) + 1);
    return () => {
      const left = (drawnTiles.get(id) ?? 1) - 1;
      if (left > 0) drawnTiles.set(id, left);
      else drawnTiles.delete(id);
    };
  }, [id, wanted]);

  useEffect(() => {
    const element = frame.current;
    if (!wanted || !element || askedWorks.has(id) || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (askedWorks.has(id) || !entries.some((entry) => entry.isIntersecting)) return;
        askedWorks.add(id);
        observer.disconnect();
        let skipped = false;
        const wanted = () => {
          skipped = !drawnTiles.has(id);
          return !skipped;
        };
        void requestCover(id, { wanted }).then((record) => {
          // Nothing was made: a tile of the work drawn later asks again.
          if (skipped) askedWorks.delete(id);
          if (!record?.cover) return;
          setMade({ id, cover: record.cover });
          latestOnCover.current?.(summaryOf(record));
        });
      },
      { root: scrollingAncestor(element), rootMargin: coverMargin },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [frame, id, wanted]);

  return cover;
}

// The cover of a work on cards, tiles and the detail dialog: its image, or a typographic
// placeholder in the style of its format and category while it has none or its image fails.
export function CoverTile({ book, onCover, size = "card" }: CoverTileProps) {
  const { locale, t } = useLanguage();
  const frame = useRef<HTMLDivElement>(null);
  const made = useRequestedCover(frame, book, onCover);
  const [failed, setFailed] = useState<string | null>(null);
  const cover = book.cover ?? made;
  const described = t("{0}封面", book.title);

  return (
    <div
      ref={frame}
      className={`cover-tile cover-size-${size}`}
      data-category={styleOf(categoryStyles, book.category, "other")}
      data-format={styleOf(formatStyles, book.format, "other")}
    >
      {cover && cover !== failed ? (
        <img className="cover-image" src={cover} alt={described} loading="lazy" onError={() => setFailed(cover)} />
      ) : (
        <div className="cover-placeholder" role="img" aria-label={described}>
          <span className="cover-label">{t("VELLORA / LIBRARY")}</span>
          <span className="cover-title">{book.title}</span>
          <span className="cover-rule" />
          <span className="cover-symbol">
            <CategorySymbol category={book.category} size={38} />
          </span>
          <span className="cover-byline">
            {authorLabel(locale, book.author)} / {formatLabel(locale, book.format)}
          </span>
        </div>
      )}
    </div>
  );
}
