import "./library.css";

import { ArrowLeft, LayoutGrid, List, Upload } from "lucide-react";
import { memo, useEffect, useMemo, useRef, useState } from "react";

import type { BookSummary } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { categoryLabel, formatLabel, formatNumber } from "../i18n/translate";
import { type Layout, type LibraryFilters, type SortOrder, useLibrary } from "../lib/libraryContext";
import { viewTitles } from "../lib/views";
import { BookCard } from "./BookCard";
import { formatsInLibrary, listedWorks, seriesCounts } from "./listing";
import { listStep, useIncrementalList } from "./useIncrementalList";

const sortNames: readonly (readonly [SortOrder, string])[] = [
  ["added", "最近添加"],
  ["recent", "最近阅读"],
  ["title", "书名排序"],
  ["progress", "阅读进度"],
];

// Any of these changing shows the first cards again.
function listKey(filters: LibraryFilters): string {
  const { view, category, series, format, search, sort, layout } = filters;
  return JSON.stringify([view, category, series, format, search, sort, layout]);
}

function useListTitle(): string {
  const { snapshot, filters } = useLibrary();
  const { locale, t } = useLanguage();
  if (filters.search) return t("搜索「{0}」", filters.search);
  if (filters.series === "未分系列") return t("未分类作品");
  const series = snapshot.series.find((each) => each.id === filters.series);
  if (series) return series.name;
  if (filters.category !== "全部") return categoryLabel(locale, filters.category);
  return t(viewTitles[filters.view]);
}

function useListLine(count: number): string {
  const { filters } = useLibrary();
  const { locale, t } = useLanguage();
  if (filters.view === "categories") {
    const part = filters.series === "未分系列" ? t("未分类作品") : t("子分类");
    return t("{0} / {1}，共 {2} 本作品。", categoryLabel(locale, filters.category), part, count);
  }
  if (filters.view === "recent") return t("自动记录进度，随时继续。");
  if (filters.view === "favorites") return t("你标记的重要内容，都在这里。");
  return t("导入、阅读、整理，一处完成。");
}

function ListHeading({ count }: { count: number }) {
  const { actions } = useLibrary();
  const { locale, t } = useLanguage();
  const title = useListTitle();
  const line = useListLine(count);
  return (
    <header className="list-heading">
      <div>
        <p className="view-label">{t("LIBRARY / COLLECTION")}</p>
        <div className="list-title">
          <h1>{title}</h1>
          <span className="count-badge">{formatNumber(locale, count)}</span>
        </div>
        <p className="muted">{line}</p>
      </div>
      <button type="button" className="primary-button" onClick={actions.openImport}>
        <Upload size={16} aria-hidden />
        {t("导入作品")}
      </button>
    </header>
  );
}

// Back to the category overview, in the toolbar and in an empty list of the categories view.
function BackToCategory({ className }: { className: string }) {
  const { filters, actions } = useLibrary();
  const { locale, t } = useLanguage();
  return (
    <button type="button" className={className} onClick={() => actions.navigate("categories", filters.category)}>
      <ArrowLeft size={16} aria-hidden />
      {t("返回{0}", categoryLabel(locale, filters.category))}
    </button>
  );
}

function CategoryTabs() {
  const { snapshot, filters, actions } = useLibrary();
  const { locale, t } = useLanguage();
  return (
    <div className="category-tabs" role="group" aria-label={t("分类")}>
      {["全部", ...snapshot.categories].map((category) => (
        <button
          key={category}
          type="button"
          aria-pressed={filters.category === category}
          onClick={() => actions.setFilters({ category, series: "全部" })}
        >
          {categoryLabel(locale, category)}
        </button>
      ))}
    </div>
  );
}

function Toolbar() {
  const { snapshot, filters, actions } = useLibrary();
  const { locale, t } = useLanguage();
  const formats = useMemo(() => {
    const present = formatsInLibrary(snapshot.books);
    // A chosen format whose works have gone stays choosable, so the list shows what is filtered.
    if (filters.format !== "全部格式" && !present.includes(filters.format)) present.push(filters.format);
    return present;
  }, [snapshot.books, filters.format]);
  return (
    <div className="list-toolbar">
      {filters.view === "categories" ? <BackToCategory className="secondary-button" /> : <CategoryTabs />}
      <div className="list-controls">
        <select
          className="list-select"
          aria-label={t("筛选格式")}
          value={filters.format}
          onChange={(event) => actions.setFilters({ format: event.target.value })}
        >
          <option value="全部格式">{formatLabel(locale, "全部格式")}</option>
          {formats.map((format) => (
            <option key={format} value={format}>
              {formatLabel(locale, format)}
            </option>
          ))}
        </select>
        <select
          className="list-select"
          aria-label={t("排序")}
          value={filters.sort}
          onChange={(event) => actions.setFilters({ sort: event.target.value as SortOrder })}
        >
          {sortNames.map(([sort, name]) => (
            <option key={sort} value={sort}>
              {t(name)}
            </option>
          ))}
        </select>
        <div className="layout-buttons">
          <button
            type="button"
            className="icon-button"
            aria-label={t("网格视图")}
            title={t("网格视图")}
            aria-pressed={filters.layout === "grid"}
            onClick={() => actions.setFilters({ layout: "grid" })}
          >
            <LayoutGrid size={16} aria-hidden />
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label={t("列表视图")}
            title={t("列表视图")}
            aria-pressed={filters.layout === "list"}
            onClick={() => actions.setFilters({ layout: "list" })}
          >
            <List size={16} aria-hidden />
          </button>
        </div>
      </div>
    </div>
  );
}

// The series of the chosen category as filters; choosing one lists it by title.
function SeriesFilter() {
  const { snapshot, filters, actions } = useLibrary();
  const { locale, t } = useLanguage();
  const { series, unassigned } = useMemo(
    () => seriesCounts(snapshot, filters.category, locale),
    [snapshot, filters.category, locale],
  );
  const choice = (value: string, label: string, count?: number) => (
    <button
      key={value}
      type="button"
      aria-pressed={filters.series === value}
      onClick={() => actions.setFilters(value === "全部" ? { series: value } : { series: value, sort: "title" })}
    >
      {label}
      {count !== undefined && <span className="series-count">{formatNumber(locale, count)}</span>}
    </button>
  );
  return (
    <div className="series-filter" role="group" aria-label={t("子分类")}>
      <span className="series-filter-label">{t("子分类")}</span>
      {choice("全部", t("全部子分类"))}
      {series.map((each) => choice(each.series.id, each.series.name, each.works))}
      {unassigned > 0 && choice("未分系列", t("未分类作品"), unassigned)}
    </div>
  );
}

function EmptyList() {
  const { filters, actions } = useLibrary();
  const { t } = useLanguage();
  const [heading, hint] = filters.search
    ? ["还没有找到这本作品", "试试另一个书名、作者或分类。"]
    : filters.view === "favorites"
      ? ["还没有收藏的作品", "点击封面上的爱心，即可加入收藏。"]
      : filters.view === "recent"
        ? ["还没有阅读记录", "打开一本作品，阅读记录会自动保留。"]
        : ["这个分类暂无作品", "导入作品后，可以在详情中调整分类。"];
  const browseAll = () => {
    if (filters.search || filters.category !== "全部") {
      actions.setFilters({ search: "", category: "全部", series: "全部", format: "全部格式" });
      return;
    }
    actions.navigate("library");
  };
  return (
    <div className="empty-state">
      <h2>{t(heading)}</h2>
      <p className="muted">{t(hint)}</p>
      {filters.view === "categories" ? (
        <BackToCategory className="primary-button" />
      ) : (
        <button type="button" className="primary-button" onClick={browseAll}>
          {t("浏览全部作品")}
        </button>
      )}
    </div>
  );
}

// The shown works in steps of `listStep`. A step far from the visible part of the main area keeps
// its place and height but drops its cards: thousands of cards in the page held well over a
// gigabyte in the desktop window, and a person sees at most a few dozen at once.
function stepStarts(shown: number): number[] {
  return Array.from({ length: Math.ceil(shown / listStep) }, (_, index) => index * listStep);
}

// Steps within this distance of the visible part (in heights of the main area) keep their cards.
const keptAround = "250% 0px";

interface BookStepProps {
  works: readonly BookSummary[];
  start: number;
  end: number;
  layout: Layout;
}

// Memoised on the list and its bounds: a new step leaves the others as they are.
const BookStep = memo(function BookStep({ works, start, end, layout }: BookStepProps) {
  const list = useRef<HTMLUListElement>(null);
  const [near, setNear] = useState(true);
  const [height, setHeight] = useState(0);

  useEffect(() => {
    const element = list.current;
    if (!element || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      ([entry]) => {
        if (!entry) return;
        // Measured while the cards are still there, so the emptied step keeps its height.
        if (!entry.isIntersecting) setHeight(entry.boundingClientRect.height);
        setNear(entry.isIntersecting);
      },
      { root: element.closest(".main-area"), rootMargin: keptAround },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  return (
    <ul
      ref={list}
      className={layout === "grid" ? "book-grid" : "book-rows"}
      style={near ? undefined : { height }}
    >
      {near &&
        works.slice(start, end).map((book) => (
          <li key={book.id}>
            <BookCard book={book} layout={layout} />
          </li>
        ))}
    </ul>
  );
});

// The list views: all works, recent works, favourites, search results and one series of a
// category, with their filters, shown a step of cards at a time.
export function ListView() {
  const { snapshot, filters } = useLibrary();
  const { locale } = useLanguage();
  const works = useMemo(() => listedWorks(snapshot.books, filters, locale), [snapshot.books, filters, locale]);
  const view = useRef<HTMLDivElement>(null);
  const { shown, marker, more } = useIncrementalList(works.length, listKey(filters), view);
  const showsSeries = filters.view !== "categories" && filters.category !== "全部";

  return (
    <div ref={view} className="library-view list-view">
      <ListHeading count={works.length} />
      <Toolbar />
      {showsSeries && <SeriesFilter />}
      {works.length === 0 ? (
        <EmptyList />
      ) : (
        <div className={filters.layout === "grid" ? "book-steps grid" : "book-steps rows"} data-shown={shown}>
          {stepStarts(shown).map((start) => (
            <BookStep
              key={start}
              works={works}
              start={start}
              end={Math.min(start + listStep, shown)}
              layout={filters.layout}
            />
          ))}
        </div>
      )}
      {more && <div ref={marker} className="list-marker" aria-hidden />}
    </div>
  );
}
