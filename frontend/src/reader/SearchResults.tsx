import { ChevronDown, ChevronUp, LoaderCircle } from "lucide-react";
import { type KeyboardEvent, type RefObject, useEffect, useRef, useState } from "react";

import { useLanguage } from "../i18n/LanguageContext";
import { maxSearchResults, type Search, type SearchList } from "./useSearch";

export interface SearchResultsProps {
  search: Search;
  list: SearchList;
  textWork: boolean;
  // The search field, from which the down arrow goes into the list.
  field: RefObject<HTMLInputElement | null>;
}

function summary(list: SearchList, t: (key: string, ...args: (string | number)[]) => string): string {
  if (list.failure) return list.failure;
  if (list.running) return t("已找到 {0} 处，仍在查找…", list.results.length);
  if (list.full) return t("只列出前 {0} 处", maxSearchResults);
  return t("找到 {0} 处", list.results.length);
}

// Every match of the query, listed under the search bar as the search finds them.
export function SearchResults({ search, list, textWork, field }: SearchResultsProps) {
  const { t } = useLanguage();
  const [shown, setShown] = useState(true);
  const items = useRef<HTMLOListElement>(null);

  const buttons = () => Array.from(items.current?.querySelectorAll("button") ?? []);
  const focusAt = (index: number) => buttons()[index]?.focus();

  useEffect(() => {
    const input = field.current;
    if (!input) return;
    const down = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "ArrowDown" || buttons().length === 0) return;
      event.preventDefault();
      setShown(true);
      focusAt(0);
    };
    input.addEventListener("keydown", down);
    return () => input.removeEventListener("keydown", down);
  }, [field]);

  if (!list.running && !list.failure && list.results.length === 0) return null;

  const onKeyDown = (event: KeyboardEvent) => {
    const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
    if (!step) return;
    event.preventDefault();
    const at = buttons().indexOf(document.activeElement as HTMLButtonElement);
    if (at + step < 0) field.current?.focus();
    else focusAt(Math.min(at + step, buttons().length - 1));
  };

  return (
    <div className="reader-search-results">
      <div className="reader-search-summary" aria-live="polite">
        {list.running && <LoaderCircle className="spin" size={14} aria-hidden />}
        <span>{summary(list, t)}</span>
        {list.results.length > 0 && (
          <button type="button" className="link-button" aria-expanded={shown} onClick={() => setShown(!shown)}>
            {shown ? <ChevronUp size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
            {t(shown ? "隐藏结果" : "显示结果")}
          </button>
        )}
      </div>
      {shown && list.results.length > 0 && (
        <ol ref={items} aria-label={t("查找结果")} onKeyDown={onKeyDown}>
          {list.results.map((result, index) => (
            <li key={index}>
              <button
                type="button"
                aria-current={result === search.chosen ? "location" : undefined}
                onClick={() => search.goToResult(result)}
              >
                <span className="reader-search-where">{t(textWork ? "第 {0} 章" : "第 {0} 页", result.number)}</span>
                <span className="reader-search-snippet">
                  {result.before}
                  <mark>{result.match}</mark>
                  {result.after}
                </span>
              </button>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
