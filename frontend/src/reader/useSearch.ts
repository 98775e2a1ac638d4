import { useRef, useState } from "react";

import type { LoadedBook } from "../books/types";
import type { Entry } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { locationText, searchKey, searchOrder } from "./searchText";
import type { WorkSession } from "./useWorkSession";

export interface SearchOptions {
  session: WorkSession;
  loaded: LoadedBook | null;
  position: number;
  goTo: (page: number) => void;
  entriesOf: (page: number) => Entry[];
  // A match on a page with translated regions shows them, for the words found in the picture.
  revealRegions: boolean;
  showRegions: () => void;
}

export interface Search {
  open: boolean;
  setOpen: (open: boolean) => void;
  query: string;
  setQuery: (query: string) => void;
  searching: boolean;
  findNext: () => void;
}

// The first page or chapter, from the one after the position round to the position itself, whose
// text holds `query`; null when none does or the reader closed meanwhile.
async function firstMatch(options: SearchOptions, loaded: LoadedBook, query: string): Promise<number | null> {
  const wanted = searchKey(query);
  for (const number of searchOrder(options.position, loaded.total)) {
    const text = await locationText(loaded, number, options.entriesOf(number));
    if (!options.session.isOpen()) return null;
    if (searchKey(text).includes(wanted)) return number;
  }
  return null;
}

const noMatchInImages = "没有找到匹配的原文或译文。图片中的文字需要已有识别数据。";
const noMatchInText = "没有找到匹配的文字。扫描版 PDF 需要先进行文字识别。";

export function useSearch(options: SearchOptions): Search {
  const { t, errorText } = useLanguage();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [searching, setSearching] = useState(false);
  const running = useRef(false);

  const findNext = async () => {
    const { session, loaded } = options;
    if (!query.trim() || !loaded || running.current) return;
    running.current = true;
    setSearching(true);
    try {
      const found = await firstMatch(options, loaded, query);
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

  return { open, setOpen, query, setQuery, searching, findNext: () => void findNext() };
}
