import { useRef, useState } from "react";

import type { ChapterPlace, LoadedBook } from "../books/types";
import type { Entry } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { findMatches, locationText, searchKey, searchOrder, type Snippet, snippetOf } from "./searchText";
import type { WorkSession } from "./useWorkSession";

export interface SearchOptions {
  session: WorkSession;
  loaded: LoadedBook | null;
  position: number;
  goTo: (page: number, place?: ChapterPlace) => void;
  entriesOf: (page: number) => Entry[];
  // A match on a page with translated regions shows them, for the words found in the picture.
  revealRegions: boolean;
  showRegions: () => void;
}

// One match of the listed query.
export interface SearchResult extends Snippet {
  // 1-based page or chapter.
  number: number;
  // Where the match lies in a chapter's text.
  place?: ChapterPlace;
}

// The matches of the query last searched for, filled in as the search visits the work.
export interface SearchList {
  query: string;
  results: SearchResult[];
  // Still visiting the work.
  running: boolean;
  // Stopped at `maxSearchResults`.
  full: boolean;
  // Why the visit stopped early, ready to show.
  failure: string | null;
}

export const maxSearchResults = 500;

export interface Search {
  open: boolean;
  setOpen: (open: boolean) => void;
  query: string;
  setQuery: (query: string) => void;
  searching: boolean;
  findNext: () => void;
  list: SearchList | null;
  // The result last gone to.
  chosen: SearchResult | null;
  goToResult: (result: SearchResult) => void;
}

// Texts of the pages or chapters already read in this search, so that finding the next match and
// listing them all read each page once.
type TextCache = Map<number, Promise<string>>;

function textOf(options: SearchOptions, loaded: LoadedBook, cache: TextCache, number: number): Promise<string> {
  let text = cache.get(number);
  if (!text) {
    text = locationText(loaded, number, options.entriesOf(number));
    // A page that failed is read again by the next search.
    text.catch(() => cache.delete(number));
    cache.set(number, text);
  }
  return text;
}

// The first page or chapter, from the one after the position round to the position itself, whose
// text holds `query`; null when none does or the reader closed meanwhile.
async function firstMatch(options: SearchOptions, loaded: LoadedBook, cache: TextCache, query: string): Promise<number | null> {
  const wanted = searchKey(query);
  for (const number of searchOrder(options.position, loaded.total)) {
    const text = await textOf(options, loaded, cache, number);
    if (!options.session.isOpen()) return null;
    if (searchKey(text).includes(wanted)) return number;
  }
  return null;
}

const noMatchInImages = "没有找到匹配的原文或译文。图片中的文字需要已有识别数据。";
const noMatchInText = "没有找到匹配的文字。扫描版 PDF 需要先进行文字识别。";

export function useSearch(options: SearchOptions): Search {
  const { t, errorText } = useLanguage();
  const [open, setOpenState] = useState(false);
  const [query, setQuery] = useState("");
  const [searching, setSearching] = useState(false);
  const [list, setList] = useState<SearchList | null>(null);
  const [chosen, setChosen] = useState<SearchResult | null>(null);
  const running = useRef(false);
  // The listing under way; a newer one, or closing the bar, ends it.
  const listing = useRef<{ query: string; loaded: LoadedBook; cache: TextCache } | null>(null);

  const stopListing = () => {
    listing.current = null;
    setList(null);
    setChosen(null);
  };

  // Visits every page or chapter in order and lists the matches as they are found.
  const listAll = async (current: NonNullable<typeof listing.current>) => {
    const { loaded, cache } = current;
    const results: SearchResult[] = [];
    const stillCurrent = () => listing.current === current && options.session.isOpen();
    const show = (changes: Partial<SearchList>) => {
      if (stillCurrent()) setList({ query: current.query, results: [...results], running: true, full: false, failure: null, ...changes });
    };
    show({});
    try {
      for (let number = 1; number <= loaded.total && results.length < maxSearchResults; number++) {
        const text = await textOf(options, loaded, cache, number);
        if (!stillCurrent()) return;
        const matches = findMatches(text, current.query, maxSearchResults - results.length);
        for (const match of matches) {
          const place = loaded.kind === "text" ? { offset: match.start, length: match.end - match.start } : undefined;
          results.push({ number, ...snippetOf(text, match), ...(place && { place }) });
        }
        if (matches.length > 0) show({});
      }
      show({ running: false, full: results.length >= maxSearchResults });
    } catch (failure) {
      show({ running: false, failure: t("搜索未完成：{0}", errorText(failure, "请重试")) });
    }
  };

  const findNext = async () => {
    const { session, loaded } = options;
    if (!query.trim() || !loaded || running.current) return;
    if (listing.current?.query !== query || listing.current.loaded !== loaded) {
      listing.current = { query, loaded, cache: new Map() };
      setChosen(null);
      void listAll(listing.current);
    }
    const { cache } = listing.current;
    running.current = true;
    setSearching(true);
    try {
      const found = await firstMatch(options, loaded, cache, query);
      if (!session.isOpen()) return;
      if (found === null) {
        session.notify(t(loaded.kind === "image" ? noMatchInImages : noMatchInText));
        return;
      }
      options.goTo(found);
      if (options.revealRegions) options.showRegions();
      const foundAt = loaded.kind === "text" ? "在第 {0} 章找到「{1}」" : "在第 {0} 页找到「{1}」";
      session.notify(t(foundAt, found, query));
    } catch (failure) {
      session.notify(t("搜索未完成：{0}", errorText(failure, "请重试")));
    } finally {
      running.current = false;
      setSearching(false);
    }
  };

  const goToResult = (result: SearchResult) => {
    setChosen(result);
    options.goTo(result.number, result.place);
    if (options.revealRegions) options.showRegions();
  };

  const setOpen = (next: boolean) => {
    if (!next) stopListing();
    setOpenState(next);
  };

  return { open, setOpen, query, setQuery, searching, findNext: () => void findNext(), list, chosen, goToResult };
}
