// Tests only: works, snapshots and a stand-in for the shell that holds the library, so screens can
// be drawn and used as in the frame.

import { render } from "@testing-library/react";
import { type ReactNode, useState } from "react";
import { vi } from "vitest";

import type { BookSummary, Series, Snapshot } from "../bridge/types";
import { LanguageProvider } from "../i18n/LanguageContext";
import { ToastProvider, useActionRunner } from "../ui/toast";
import { type LibraryActions, LibraryContext, type LibraryFilters, startFilters } from "../lib/libraryContext";

export function work(id: string, fields: Partial<BookSummary> = {}): BookSummary {
  return {
    id,
    title: id,
    author: "本地导入",
    format: "PDF",
    category: "书籍",
    seriesId: null,
    seriesName: "",
    cover: null,
    total: 0,
    page: 1,
    progress: 0,
    favorite: false,
    bookmarks: [],
    addedAt: "2024-01-01 00:00:00",
    size: 0,
    ...fields,
  };
}

export function snapshotOf(books: BookSummary[], series: Series[] = []): Snapshot {
  return {
    books,
    categories: ["杂志", "漫画", "书籍"],
    series,
    settings: { theme: "paper", fontSize: 18 },
    storagePath: "/data",
  };
}

const listFilters: LibraryFilters = { ...startFilters, view: "library" };

// What the screens asked of the shell.
export function shellSpies() {
  return {
    navigate: vi.fn(),
    setFilters: vi.fn(),
    openBook: vi.fn(),
    openDetail: vi.fn(),
    openImport: vi.fn(),
    openSeriesEditor: vi.fn(),
    applySummary: vi.fn(),
  };
}
export type ShellSpies = ReturnType<typeof shellSpies>;

// Every action of the library context as a spy, for a screen drawn without the shell.
export function actionSpies() {
  return { ...shellSpies(), applySnapshot: vi.fn(), run: vi.fn() } satisfies LibraryActions;
}

// Holds snapshot and filters the way the shell does: its navigation and its replacing of returned records.
function StandInShell(props: { snapshot: Snapshot; filters: LibraryFilters; spies: ShellSpies; children: ReactNode }) {
  const { spies } = props;
  const [snapshot, setSnapshot] = useState(props.snapshot);
  const [filters, setFilters] = useState(props.filters);
  const run = useActionRunner();
  const actions: LibraryActions = {
    navigate: (view, category = "全部") => {
      spies.navigate(view, category);
      setFilters((current) => ({
        ...current,
        view,
        category: view === "categories" && category === "全部" ? "杂志" : category,
        series: "全部",
        format: "全部格式",
        search: "",
      }));
    },
    setFilters: (changes) => {
      spies.setFilters(changes);
      setFilters((current) => ({ ...current, ...changes }));
    },
    openBook: spies.openBook,
    openDetail: spies.openDetail,
    openImport: spies.openImport,
    openSeriesEditor: spies.openSeriesEditor,
    applySnapshot: setSnapshot,
    applySummary: (summary) => {
      spies.applySummary(summary);
      setSnapshot((current) => ({
        ...current,
        books: current.books.map((book) => (book.id === summary.id ? summary : book)),
      }));
    },
    run,
  };
  return (
    <LibraryContext.Provider value={{ snapshot, filters, update: null, actions }}>
      <main className="main-area">{props.children}</main>
    </LibraryContext.Provider>
  );
}

export function renderInShell(
  screen: ReactNode,
  { snapshot, filters = {} }: { snapshot: Snapshot; filters?: Partial<LibraryFilters> },
) {
  const spies = shellSpies();
  const view = render(
    <LanguageProvider>
      <ToastProvider aboveReader={false}>
        <StandInShell snapshot={snapshot} filters={{ ...listFilters, ...filters }} spies={spies}>
          {screen}
        </StandInShell>
      </ToastProvider>
    </LanguageProvider>,
  );
  return { ...view, spies };
}
