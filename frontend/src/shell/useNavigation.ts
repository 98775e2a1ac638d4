import { useCallback, useState } from "react";

import { type LibraryFilters, startFilters } from "../lib/libraryContext";
import type { View } from "../lib/views";
import type { ImportDestination } from "./importWorks";

// Where the frame is: the view and the library's filters, sort and layout.
export function useNavigation() {
  const [filters, setAll] = useState<LibraryFilters>(startFilters);

  const navigate = useCallback((view: View, category = "全部") => {
    setAll((current) => ({
      ...current,
      view,
      category: view === "categories" && category === "全部" ? "杂志" : category,
      series: "全部",
      search: "",
    }));
  }, []);

  const setFilters = useCallback(
    (changes: Partial<Omit<LibraryFilters, "view">>) => setAll((current) => ({ ...current, ...changes })),
    [],
  );

  // After an import into a chosen category, the category view shows where the works went.
  const showImported = useCallback((destination: ImportDestination) => {
    setAll((current) => {
      const hasCategory = destination.category !== "全部" && destination.category !== "auto";
      if (current.view !== "categories" || !hasCategory) {
        return { ...current, view: "library", category: "全部", series: "全部", search: "" };
      }
      const chosen = destination.series;
      const series = chosen === "none" || chosen === "未分系列" ? "未分系列" : chosen === "auto" ? "全部" : chosen;
      return { ...current, category: destination.category, series, search: "" };
    });
  }, []);

  return { filters, navigate, setFilters, showImported };
}
