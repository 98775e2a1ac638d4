import { BookOpen } from "lucide-react";
import { useState } from "react";

import type { BookSummary, Snapshot } from "../bridge/types";
import type { AgreementKind } from "../i18n/agreements";
import { AgreementDialog } from "../ui/AgreementDialog";
import { useLanguage } from "../i18n/LanguageContext";
import { locales, localeNames } from "../i18n/locales";
import { authorLabel, categoryLabel, formatLabel } from "../i18n/translate";
import type { View } from "../lib/views";

interface MainViewProps {
  view: View;
  snapshot: Snapshot;
  category: string;
  series: string;
  search: string;
  onOpen: (book: BookSummary) => void;
}

function matches(book: BookSummary, search: string): boolean {
  const text = search.trim().toLowerCase();
  if (!text) return true;
  return [book.title, book.author, book.category, book.seriesName].some((value) =>
    value.toLowerCase().includes(text),
  );
}

function shownBooks({ view, snapshot, category, series, search }: MainViewProps): BookSummary[] {
  let books = snapshot.books.filter((book) => matches(book, search));
  if (search) return books;
  if (view === "favorites") books = books.filter((book) => book.favorite);
  if (view === "recent") {
    books = books
      .filter((book) => book.lastRead)
      .sort((a, b) => (b.lastRead ?? "").localeCompare(a.lastRead ?? ""));
  }
  if (view === "categories") {
    books = books.filter((book) => book.category === category);
    if (series === "未分系列") books = books.filter((book) => !book.seriesId);
    else if (series !== "全部") books = books.filter((book) => book.seriesId === series);
  }
  return books;
}

// The library's views. The shelves, filters and edits of the library screens replace this list.
export function MainView(props: MainViewProps) {
  const { locale, t } = useLanguage();
  if (props.view === "settings") return <SettingsView />;
  const books = shownBooks(props);
  return (
    <section className="main-view">
      {books.length === 0 ? (
        <p className="empty-view">
          {props.view === "favorites"
            ? t("还没有收藏的作品")
            : props.view === "recent"
              ? t("还没有阅读记录")
              : t("导入第一本作品")}
        </p>
      ) : (
        <ul className="book-list">
          {books.map((book) => (
            <li key={book.id}>
              <button type="button" className="book-row" onClick={() => props.onOpen(book)}>
                {book.cover ? <img src={book.cover} alt="" /> : <BookOpen size={28} aria-hidden />}
                <span className="book-title">{book.title}</span>
                <span className="muted">
                  {authorLabel(locale, book.author)} · {categoryLabel(locale, book.category)} ·{" "}
                  {formatLabel(locale, book.format)}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function SettingsView() {
  const { locale, t, setLocale } = useLanguage();
  const [agreement, setAgreement] = useState<AgreementKind | null>(null);
  return (
    <section className="main-view settings-view">
      <label className="setting-row">
        <span>{t("界面语言")}</span>
        <select value={locale} onChange={(event) => setLocale(event.target.value as (typeof locales)[number])}>
          {locales.map((code) => (
            <option key={code} value={code} lang={code}>
              {localeNames[code].name}
            </option>
          ))}
        </select>
      </label>
      <div className="setting-row">
        <span>{t("用户条款")}</span>
        <span className="setting-links">
          <button type="button" className="link-button" onClick={() => setAgreement("terms")}>
            {t("服务条款")}
          </button>
          <button type="button" className="link-button" onClick={() => setAgreement("privacy")}>
            {t("隐私政策")}
          </button>
        </span>
      </div>
      {agreement && <AgreementDialog initial={agreement} onClose={() => setAgreement(null)} />}
    </section>
  );
}
