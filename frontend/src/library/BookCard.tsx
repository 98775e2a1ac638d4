import "./library.css";

import { Heart, MoreHorizontal } from "lucide-react";
import { memo } from "react";

import type { BookSummary } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { authorLabel, categoryLabel, formatLabel } from "../i18n/translate";
import { CoverTile } from "../ui/CoverTile";
import { type Layout, useLibrary } from "../lib/libraryContext";
import { useFavoriteToggle } from "./useFavoriteToggle";

export interface BookCardProps {
  book: BookSummary;
  layout: Layout;
}

// The reading state under a card's title.
function useProgressText(book: BookSummary): string {
  const { t } = useLanguage();
  if (book.lastRead) return t("已读 {0}%", book.progress);
  if (book.total > 0) return t("{0} 页 · 未开始", book.total);
  return t("等待翻开");
}

// One work in a list: its cover (opens it), favourite mark, title (opens it), details button, and
// how far it has been read. The list layout adds a line of category, series and format.
// Memoised: a step of 24 more cards in a long list draws only the new ones.
export const BookCard = memo(function BookCard({ book, layout }: BookCardProps) {
  const { actions } = useLibrary();
  const { locale, t } = useLanguage();
  const progressText = useProgressText(book);
  const favorite = useFavoriteToggle(book);
  const format = formatLabel(locale, book.format);
  const progress = Math.min(100, Math.max(0, book.progress));
  const open = () => actions.openBook(book);

  return (
    <article className={`book-card book-card-${layout}`}>
      <div className="book-card-cover">
        <button type="button" className="book-card-open" aria-label={t("阅读 {0}", book.title)} onClick={open}>
          <CoverTile book={book} onCover={actions.applySummary} />
          <span className="book-card-overlay" aria-hidden>
            <span>{t("打开阅读")}</span>
          </span>
        </button>
        <button
          type="button"
          className={book.favorite ? "book-card-favorite marked" : "book-card-favorite"}
          aria-label={book.favorite ? t("取消收藏 {0}", book.title) : t("收藏 {0}", book.title)}
          disabled={favorite.pending}
          onClick={favorite.toggle}
        >
          <Heart size={16} fill={book.favorite ? "currentColor" : "none"} aria-hidden />
        </button>
        {layout === "grid" && <span className="book-card-format">{format}</span>}
      </div>
      <div className="book-card-body">
        {layout === "list" && (
          <p className="book-card-tags">
            <span>
              {categoryLabel(locale, book.category)}
              {book.seriesName && ` / ${book.seriesName}`}
            </span>
            <span className="book-card-tag">{format}</span>
          </p>
        )}
        <div className="book-card-heading">
          <button type="button" className="book-card-title" title={book.title} onClick={open}>
            {book.title}
          </button>
          <button
            type="button"
            className="icon-button book-card-details"
            aria-label={t("{0}的详情", book.title)}
            onClick={() => actions.openDetail(book.id)}
          >
            <MoreHorizontal size={16} aria-hidden />
          </button>
        </div>
        <p className="book-card-meta">
          <span className="book-card-byline">{book.seriesName || authorLabel(locale, book.author)}</span>
          <span className="book-card-progress-text">{progressText}</span>
        </p>
        <div className="book-card-progress" aria-hidden>
          <span style={{ width: `${progress}%` }} />
        </div>
      </div>
    </article>
  );
});
