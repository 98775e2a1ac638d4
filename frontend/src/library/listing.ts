// What the library screens list, in which order: pure functions of the snapshot and the filters.

import type { BookSummary, Series, Snapshot } from "../bridge/types";
import type { Locale } from "../i18n/locales";
import { authorLabel, categoryLabel, formatLabel } from "../i18n/translate";
import type { LibraryFilters } from "../lib/libraryContext";

export type ListingFilters = Pick<LibraryFilters, "view" | "category" | "series" | "format" | "search" | "sort">;

// Making a collator is costly next to using one, and a library holds thousands of titles.
const collators = new Map<Locale, Intl.Collator>();

export function titleCollator(locale: Locale): Intl.Collator {
  let collator = collators.get(locale);
  if (!collator) collators.set(locale, (collator = new Intl.Collator(locale, { numeric: true })));
  return collator;
}

// Time stamps compare as text; a missing one counts as the earliest.
function newestFirst(a: string | undefined, b: string | undefined): number {
  const left = a ?? "";
  const right = b ?? "";
  if (left === right) return 0;
  return left < right ? 1 : -1;
}

// The text a search looks in: stored values and the names the interface shows for them, so a
// category is found by its name in the interface language too.
function searchText(book: BookSummary, locale: Locale): string {
  return [
    book.title,
    book.author,
    book.category,
    categoryLabel(locale, book.category),
    book.seriesName,
    book.format,
    formatLabel(locale, book.format),
    authorLabel(locale, book.author),
  ]
    .join(" ")
    .toLowerCase();
}

function keeps(book: BookSummary, filters: ListingFilters, search: string, locale: Locale): boolean {
  if (filters.view === "favorites" && !book.favorite) return false;
  if (filters.view === "recent" && !book.lastRead) return false;
  if (filters.category !== "全部" && book.category !== filters.category) return false;
  if (filters.series === "未分系列" && book.seriesId) return false;
  if (filters.series !== "全部" && filters.series !== "未分系列" && book.seriesId !== filters.series) return false;
  if (filters.format !== "全部格式" && book.format !== filters.format) return false;
  return search === "" || searchText(book, locale).includes(search);
}

// The works of a list view: kept by every filter, then sorted. The sorts are stable, so works with
// equal keys keep the library's order.
export function listedWorks(books: readonly BookSummary[], filters: ListingFilters, locale: Locale): BookSummary[] {
  const search = filters.search.trim().toLowerCase();
  const kept = books.filter((book) => keeps(book, filters, search, locale));
  if (filters.sort === "title") {
    const collator = titleCollator(locale);
    return kept.sort((a, b) => collator.compare(a.title, b.title));
  }
  if (filters.sort === "progress") return kept.sort((a, b) => b.progress - a.progress);
  const byLastRead = filters.view === "recent" || filters.sort === "recent";
  return byLastRead
    ? kept.sort((a, b) => newestFirst(a.lastRead, b.lastRead))
    : kept.sort((a, b) => newestFirst(a.addedAt, b.addedAt));
}

// Every work with a reading history, last read first.
export function recentWorks(books: readonly BookSummary[]): BookSummary[] {
  return books.filter((book) => book.lastRead).sort((a, b) => newestFirst(a.lastRead, b.lastRead));
}

const shelfSize = 4;

// The home view's four works: the last read, or else, newest first, one work of each series (or
// author, for works without a series) before the rest, so that a fresh library shows a varied
// shelf rather than four issues of one magazine.
export function homeShelf(books: readonly BookSummary[]): BookSummary[] {
  const recent = recentWorks(books);
  if (recent.length > 0) return recent.slice(0, shelfSize);
  const newest = [...books].sort((a, b) => newestFirst(a.addedAt, b.addedAt));
  const seen = new Set<string>();
  const first: BookSummary[] = [];
  const rest: BookSummary[] = [];
  for (const book of newest) {
    const group = book.seriesId ? `series:${book.seriesId}` : `author:${book.author}`;
    if (seen.has(group)) {
      rest.push(book);
      continue;
    }
    seen.add(group);
    first.push(book);
  }
  return [...first, ...rest].slice(0, shelfSize);
}

// The formats that occur in the library, in the order they first occur.
export function formatsInLibrary(books: readonly BookSummary[]): string[] {
  return [...new Set(books.map((book) => book.format))];
}

export interface SeriesCount {
  series: Series;
  works: number;
}

export interface CategorySeries {
  // The category's series by name, with their numbers of works.
  series: SeriesCount[];
  // The number of the category's works without a series.
  unassigned: number;
}

// The series of a category sorted by name (interface locale, numeric ordering), with the numbers
// of works in each and of the works in none.
export function seriesCounts(snapshot: Pick<Snapshot, "books" | "series">, category: string, locale: Locale): CategorySeries {
  const counts = new Map<string, number>();
  let unassigned = 0;
  for (const book of snapshot.books) {
    if (book.category !== category) continue;
    if (!book.seriesId) unassigned += 1;
    else counts.set(book.seriesId, (counts.get(book.seriesId) ?? 0) + 1);
  }
  const collator = titleCollator(locale);
  const series = snapshot.series
    .filter((each) => each.category === category)
    .sort((a, b) => collator.compare(a.name, b.name))
    .map((each) => ({ series: each, works: counts.get(each.id) ?? 0 }));
  return { series, unassigned };
}

export interface CategoryCount {
  category: string;
  works: number;
  series: number;
}

// Each category of the snapshot, in its order, with its numbers of works and series.
export function categoryCounts(snapshot: Pick<Snapshot, "books" | "series" | "categories">): CategoryCount[] {
  return snapshot.categories.map((category) => ({
    category,
    works: snapshot.books.filter((book) => book.category === category).length,
    series: snapshot.series.filter((each) => each.category === category).length,
  }));
}
