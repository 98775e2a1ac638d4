import { createContext, useContext } from "react";

import type { BookSummary, Series, Snapshot, UpdateInfo } from "../bridge/types";
import type { View } from "../lib/views";

export type SortOrder = "added" | "recent" | "title" | "progress";
export type Layout = "grid" | "list";

// Where the library screens are: the view and its filters. Sentinels: category and series "全部"
// (no restriction), series "未分系列" (works without a series), format "全部格式".
export type SettingsTab = "reading" | "account" | "history";

export interface LibraryFilters {
  view: View;
  // The settings view's tab, kept while the person goes elsewhere and back.
  settingsTab: SettingsTab;
  category: string;
  series: string;
  format: string;
  search: string;
  sort: SortOrder;
  layout: Layout;
}

// Where the frame starts.
export const startFilters: LibraryFilters = {
  view: "home",
  settingsTab: "reading",
  category: "全部",
  series: "全部",
  format: "全部格式",
  search: "",
  sort: "added",
  layout: "grid",
};

// What the screens may ask of the shell that holds the snapshot, the filters and the dialogs.
export interface LibraryActions {
  // Goes to a view; "categories" without a category shows "杂志". Clears series, format and search.
  navigate: (view: View, category?: string) => void;
  // Changes some filters and keeps the others.
  setFilters: (changes: Partial<Omit<LibraryFilters, "view">>) => void;
  openBook: (book: BookSummary, options?: { translate?: boolean }) => void;
  openDetail: (bookId: string) => void;
  openImport: () => void;
  // A new series in `category`, or the given series to rename or remove.
  openSeriesEditor: (target: { category: string; series?: Series }) => void;
  // Every snapshot or work record the host returns replaces what the shell holds.
  applySnapshot: (snapshot: Snapshot) => void;
  applySummary: (summary: BookSummary) => void;
  // Runs an action without an error display of its own: a failure becomes a toast.
  run: <T>(action: () => Promise<T>) => Promise<T | undefined>;
}

export interface Library {
  snapshot: Snapshot;
  filters: LibraryFilters;
  update: UpdateInfo | null;
  actions: LibraryActions;
}

export const LibraryContext = createContext<Library | null>(null);

// The library as the screens see it; only inside the shell's frame.
export function useLibrary(): Library {
  const library = useContext(LibraryContext);
  if (!library) throw new Error("useLibrary outside the library frame");
  return library;
}
