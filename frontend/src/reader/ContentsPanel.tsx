import { ChevronRight } from "lucide-react";
import { type KeyboardEvent, type RefObject, useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "react";

import type { ChapterPlace, ContentsEntry, LoadedBook } from "../books/types";
import { useLanguage } from "../i18n/LanguageContext";
import { placeLocator } from "./chapterPlaces";
import { type ContentsRow, currentPath, placedAt, visibleRows } from "./contentsRows";

export interface ContentsPanelProps {
  loaded: LoadedBook | null;
  position: number;
  // Entries show their page numbers.
  pageWork: boolean;
  // The content area, where a chapter shows the places its entries name.
  contentArea?: RefObject<HTMLElement | null>;
  onJump: (number: number, place?: ChapterPlace) => void;
}

type Reading = { state: "reading" } | { state: "read"; entries: ContentsEntry[] } | { state: "failed"; reason: string };

// The work's own contents, read once per opening of the panel (the loader keeps what it read).
function useContents(loaded: LoadedBook | null): Reading {
  const { errorText } = useLanguage();
  const [reading, setReading] = useState<Reading>({ state: "reading" });
  const latest = useRef(errorText);
  latest.current = errorText;

  useEffect(() => {
    let gone = false;
    setReading({ state: "reading" });
    if (!loaded) return;
    if (!loaded.contents) {
      setReading({ state: "read", entries: [] });
      return;
    }
    loaded.contents().then(
      (entries) => gone || setReading({ state: "read", entries }),
      (failure: unknown) => gone || setReading({ state: "failed", reason: latest.current(failure, "文件暂时无法读取。") }),
    );
    return () => {
      gone = true;
    };
  }, [loaded]);
  return reading;
}

const readAheadAfter = 1000;

// Reads a chapter work's contents a moment after it opens, so that the panel opens at once. A PDF's
// outline waits until it is asked for: reading it reads parts of the file.
export function useContentsReadAhead(loaded: LoadedBook | null) {
  useEffect(() => {
    if (loaded?.kind !== "text" || !loaded.contents) return;
    const read = loaded.contents;
    const timer = setTimeout(() => void read().catch(() => {}), readAheadAfter);
    return () => clearTimeout(timer);
  }, [loaded]);
}

export function ContentsPanel(props: ContentsPanelProps) {
  const { t } = useLanguage();
  const reading = useContents(props.loaded);
  if (!props.loaded || reading.state === "reading") return <p className="reader-contents-note">{t("正在读取目录…")}</p>;
  if (reading.state === "failed") {
    return (
      <p className="reader-contents-note" role="alert">
        {t("目录读取失败：{0}", reading.reason)}
      </p>
    );
  }
  if (reading.entries.length === 0) return <p className="reader-contents-note">{t("这部作品没有自带目录。")}</p>;
  return <ContentsTree {...props} entries={reading.entries} />;
}

interface PlacesSeen {
  // Scrolled to: in the top third of the content area or above it, or in view once the chapter
  // can scroll no further (a place near its end never reaches the top).
  reached: ReadonlySet<ContentsEntry>;
  inView: ReadonlySet<ContentsEntry>;
}

const nothingSeen: PlacesSeen = { reached: new Set(), inView: new Set() };

function sameEntries(a: ReadonlySet<ContentsEntry>, b: ContentsEntry[]): boolean {
  return a.size === b.length && b.every((entry) => a.has(entry));
}

// Where the places that entries name in the chapter shown stand in the content area, measured
// after each move and scroll, once a frame.
function usePlacesSeen(entries: ContentsEntry[], position: number, contentArea?: RefObject<HTMLElement | null>): PlacesSeen {
  const [seen, setSeen] = useState(nothingSeen);
  const [scrolls, setScrolls] = useState(0);
  const placed = useMemo(() => placedAt(entries, position), [entries, position]);

  useEffect(() => {
    const area = contentArea?.current;
    if (!area) return;
    let frame = 0;
    const onScroll = () => {
      frame ||= requestAnimationFrame(() => {
        frame = 0;
        setScrolls((count) => count + 1);
      });
    };
    area.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      area.removeEventListener("scroll", onScroll);
      cancelAnimationFrame(frame);
    };
  }, [contentArea]);

  useLayoutEffect(() => {
    const area = contentArea?.current;
    const body = area?.querySelector(".reader-chapter-body");
    if (!area || !body || placed.length === 0) {
      setSeen(nothingSeen);
      return;
    }
    const view = area.getBoundingClientRect();
    const atEnd = area.scrollTop + area.clientHeight >= area.scrollHeight - 2;
    const line = atEnd ? view.bottom : view.top + area.clientHeight / 3;
    const locate = placeLocator(body);
    const tops = placed.map((entry) => {
      const range = locate(entry.place as ChapterPlace);
      return range && typeof range.getBoundingClientRect === "function" ? range.getBoundingClientRect().top : null;
    });
    const reached = placed.filter((_, at) => tops[at] !== null && (tops[at] as number) <= line);
    const inView = placed.filter((_, at) => tops[at] !== null && (tops[at] as number) >= view.top && (tops[at] as number) < view.bottom);
    setSeen((current) =>
      sameEntries(current.reached, reached) && sameEntries(current.inView, inView) ? current : { reached: new Set(reached), inView: new Set(inView) },
    );
  }, [placed, scrolls, contentArea]);
  return seen;
}

const rowHeight = 32;
// Rows drawn beyond each edge of the view, so that scrolling shows no gap before the next frame.
const overscan = 8;
// Before the tree has been measured (and where nothing is laid out).
const assumedViewHeight = 640;

interface TreeProps extends ContentsPanelProps {
  entries: ContentsEntry[];
}

// The entries as a tree of which only the rows in view are made, so that a table of thousands of
// entries opens at once and scrolls freely.
function ContentsTree({ entries, position, pageWork, contentArea, onJump }: TreeProps) {
  const { t } = useLanguage();
  const ids = useId();
  const tree = useRef<HTMLDivElement>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<ContentsEntry>>(new Set());
  const [jumped, setJumped] = useState<ContentsEntry | null>(null);
  const [view, setView] = useState({ top: 0, height: assumedViewHeight });
  const rows = useMemo(() => visibleRows(entries, collapsed), [entries, collapsed]);
  const rowOf = useMemo(() => new Map(rows.map((row, index) => [row.entry, index])), [rows]);
  const { reached, inView } = usePlacesSeen(entries, position, contentArea);
  // An entry jumped to stays marked while its place is in view.
  const held = jumped && (!jumped.place || inView.has(jumped)) ? jumped : null;
  const path = useMemo(() => currentPath(entries, position, { jumped: held, reached }), [entries, position, held, reached]);
  const current = path.at(-1) ?? null;
  // The current entry's row, or, while it lies in a collapsed entry, the row that holds it.
  const currentRow = path.reduce((found, entry) => rowOf.get(entry) ?? found, -1);
  const [active, setActive] = useState(Math.max(0, currentRow));
  const activeRow = Math.min(active, rows.length - 1);

  // The view's size, measured again when the sidebar changes size.
  useLayoutEffect(() => {
    const element = tree.current;
    if (!element) return;
    const measure = () => setView({ top: element.scrollTop, height: element.clientHeight || assumedViewHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const reveal = (index: number, where: "edge" | "middle") => {
    const element = tree.current;
    if (!element || index < 0) return;
    const height = element.clientHeight || assumedViewHeight;
    const top = index * rowHeight;
    if (where === "middle") element.scrollTop = Math.max(0, top - height / 3);
    else if (top < element.scrollTop) element.scrollTop = top;
    else if (top + rowHeight > element.scrollTop + height) element.scrollTop = top + rowHeight - height;
    setView({ top: element.scrollTop, height });
  };

  // The entry of the position comes into view when the panel opens and whenever the reader moves
  // to another entry, but is not forced back while the reader scrolls the list.
  useLayoutEffect(() => {
    if (currentRow < 0) return;
    setActive(currentRow);
    reveal(currentRow, "middle");
    // Only a change of the current entry moves the list.
  }, [current]);

  const jump = (row: ContentsRow) => {
    if (row.entry.target === null) return;
    setJumped(row.entry);
    onJump(row.entry.target, row.entry.place);
  };

  const toggle = (row: ContentsRow, open: boolean) => {
    const next = new Set(collapsed);
    if (open) next.delete(row.entry);
    else next.add(row.entry);
    setCollapsed(next);
  };

  const moveTo = (index: number) => {
    const bounded = Math.max(0, Math.min(rows.length - 1, index));
    setActive(bounded);
    reveal(bounded, "edge");
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const row = rows[activeRow];
    if (!row) return;
    const page = Math.max(1, Math.floor(view.height / rowHeight) - 1);
    const expanded = row.hasChildren && !collapsed.has(row.entry);
    const actions: Record<string, () => void> = {
      ArrowDown: () => moveTo(activeRow + 1),
      ArrowUp: () => moveTo(activeRow - 1),
      PageDown: () => moveTo(activeRow + page),
      PageUp: () => moveTo(activeRow - page),
      Home: () => moveTo(0),
      End: () => moveTo(rows.length - 1),
      ArrowRight: () => (expanded ? moveTo(activeRow + 1) : row.hasChildren && toggle(row, true)),
      ArrowLeft: () => (expanded ? toggle(row, false) : moveTo(rows.findLastIndex((other, at) => at < activeRow && other.level < row.level))),
      Enter: () => jump(row),
    };
    const action = actions[event.key];
    if (!action || event.altKey || event.ctrlKey || event.metaKey) return;
    // The reader's own keys (page turns) stay out of the list.
    event.preventDefault();
    action();
  };

  const first = Math.max(0, Math.floor(view.top / rowHeight) - overscan);
  const last = Math.min(rows.length, Math.ceil((view.top + view.height) / rowHeight) + overscan);
  const rowId = (index: number) => `${ids}-row-${index}`;
  const activeShown = activeRow >= first && activeRow < last;

  return (
    <div
      ref={tree}
      className="reader-contents"
      role="tree"
      aria-label={t("目录")}
      tabIndex={0}
      aria-activedescendant={activeShown ? rowId(activeRow) : undefined}
      onKeyDown={onKeyDown}
      onScroll={(event) => setView({ top: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight || assumedViewHeight })}
    >
      <div className="reader-contents-rows" style={{ height: rows.length * rowHeight }}>
        {rows.slice(first, last).map((row, offset) => {
          const index = first + offset;
          const disabled = row.entry.target === null;
          const expanded = row.hasChildren ? !collapsed.has(row.entry) : undefined;
          return (
            <div
              key={index}
              id={rowId(index)}
              role="treeitem"
              aria-level={row.level}
              aria-setsize={row.setSize}
              aria-posinset={row.posInSet}
              aria-expanded={expanded}
              aria-selected={index === activeRow}
              aria-current={index === currentRow ? "location" : undefined}
              aria-disabled={disabled || undefined}
              title={disabled ? t("这一项指向的内容不在作品中。") : row.entry.title}
              className={index === activeRow ? "reader-contents-row active" : "reader-contents-row"}
              style={{ top: index * rowHeight, height: rowHeight, paddingLeft: 4 + (row.level - 1) * 14 }}
              onClick={() => {
                setActive(index);
                jump(row);
              }}
            >
              <span
                className="reader-contents-toggle"
                aria-hidden
                onClick={(event) => {
                  if (!row.hasChildren) return;
                  event.stopPropagation();
                  setActive(index);
                  toggle(row, !expanded);
                }}
              >
                {row.hasChildren && <ChevronRight size={14} className={expanded ? "open" : undefined} />}
              </span>
              <span className="reader-contents-title">{row.entry.title}</span>
              {pageWork && row.entry.target !== null && <span className="reader-contents-page">{row.entry.target}</span>}
            </div>
          );
        })}
      </div>
    </div>
  );
}
