import "./layout.css";

import { type RefObject, useEffect, useRef, useState } from "react";

import type { LoadedImages, LoadedPdf } from "../books/types";
import { useLanguage } from "../i18n/LanguageContext";
import type { PdfThumbnails } from "./pdfThumbnails";

export interface ThumbnailStripProps {
  loaded: LoadedImages | LoadedPdf;
  // Only for a PDF: its thumbnails, drawn once per opening.
  pdfThumbnails: PdfThumbnails | null;
  // The pages in view.
  shown: readonly number[];
  rightToLeft: boolean;
  onJump: (page: number) => void;
}

// Cells this far beyond either end of the strip already get their picture.
const nearMargin = "0px 480px";

// The pages whose cells lie in or near the strip's view. Without an intersection observer every
// page counts as near.
function useNearPages(list: RefObject<HTMLOListElement | null>, total: number): (page: number) => boolean {
  const [near, setNear] = useState<ReadonlySet<number> | null>(null);

  useEffect(() => {
    const element = list.current;
    if (!element || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) =>
        setNear((was) => {
          const next = new Set(was);
          for (const entry of entries) {
            const page = Number((entry.target as HTMLElement).dataset.page);
            if (entry.isIntersecting) next.add(page);
            else next.delete(page);
          }
          return next;
        }),
      { root: element, rootMargin: nearMargin },
    );
    setNear(new Set());
    for (const cell of element.children) observer.observe(cell);
    return () => observer.disconnect();
  }, [list, total]);

  return (page) => near === null || near.has(page);
}

function PdfThumbnail({ thumbnails, page }: { thumbnails: PdfThumbnails; page: number }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    const leaving = new AbortController();
    thumbnails.get(page, leaving.signal).then(
      (drawn) => {
        if (!leaving.signal.aborted) setUrl(drawn);
      },
      // The cell keeps its page number.
      () => {},
    );
    return () => leaving.abort();
  }, [thumbnails, page]);
  return url ? <img src={url} alt="" draggable={false} /> : null;
}

// A row of small pages along the bottom, in reading direction; a click goes to that page. Only the
// cells near the strip's view draw their picture.
export function ThumbnailStrip({ loaded, pdfThumbnails, shown, rightToLeft, onJump }: ThumbnailStripProps) {
  const { t } = useLanguage();
  const list = useRef<HTMLOListElement>(null);
  const isNear = useNearPages(list, loaded.total);
  const pages = Array.from({ length: loaded.total }, (_, index) => index + 1);

  // The spread in view stays in view in the strip, whichever way the strip runs.
  const inView = shown.join();
  useEffect(() => {
    const strip = list.current;
    const cell = strip?.querySelector<HTMLElement>(`[data-page="${inView.split(",")[0]}"]`);
    if (!strip || !cell) return;
    const area = strip.getBoundingClientRect();
    const place = cell.getBoundingClientRect();
    if (place.left >= area.left && place.right <= area.right) return;
    strip.scrollBy({ left: place.left + place.width / 2 - (area.left + area.width / 2) });
  }, [inView]);

  return (
    <nav className="reader-strip" aria-label={t("页面缩略图")}>
      <ol ref={list} dir={rightToLeft ? "rtl" : "ltr"}>
        {pages.map((page) => (
          <li key={page} data-page={page}>
            <button
              type="button"
              aria-label={t("第 {0} 页", page)}
              aria-current={shown.includes(page) ? "page" : undefined}
              onClick={() => onJump(page)}
            >
              <span className="reader-thumbnail">
                {isNear(page) &&
                  (loaded.kind === "pdf" ? (
                    pdfThumbnails && <PdfThumbnail thumbnails={pdfThumbnails} page={page} />
                  ) : (
                    <img src={loaded.pages[page - 1]?.url} alt="" loading="lazy" decoding="async" draggable={false} />
                  ))}
              </span>
              <span className="reader-thumbnail-number">{page}</span>
            </button>
          </li>
        ))}
      </ol>
    </nav>
  );
}
