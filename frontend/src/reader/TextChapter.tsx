import { useEffect, useRef } from "react";

import type { Chapter } from "../books/types";
import { useLanguage } from "../i18n/LanguageContext";
import { markPageDrawn } from "../lib/timing";
import { useHighlights } from "./notes/NotesContext";

export interface TextChapterProps {
  chapter: Chapter;
  position: number;
  total: number;
  // Already shown through the display rule for authors.
  author: string;
  textSize: number;
  onPrevious: () => void;
  onNext: () => void;
}

// One chapter of a text work, set in the reader's text size.
export function TextChapter({ chapter, position, total, author, textSize, onPrevious, onNext }: TextChapterProps) {
  const { t } = useLanguage();
  const body = useRef<HTMLDivElement>(null);
  const onHighlightClick = useHighlights(body, position, chapter.html);
  useEffect(markPageDrawn, [chapter]);
  return (
    <article className="reader-chapter" style={{ fontSize: textSize, lineHeight: 2.05 }}>
      <p className="reader-chapter-meta">
        {author} · {String(position).padStart(2, "0")}
      </p>
      <h2>{chapter.title}</h2>
      {/* The loader has sanitised the chapter's HTML. */}
      <div
        ref={body}
        className="reader-chapter-body"
        data-note-location={position}
        onClick={onHighlightClick}
        dangerouslySetInnerHTML={{ __html: chapter.html }}
      />
      <p className="reader-chapter-end">{`— ${position} / ${total} —`}</p>
      <nav className="reader-chapter-links">
        <button type="button" className="link-button" disabled={position <= 1} onClick={onPrevious}>
          {t("上一章")}
        </button>
        <button type="button" className="link-button" disabled={position >= total} onClick={onNext}>
          {t("下一章")}
        </button>
      </nav>
    </article>
  );
}
