import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { Snapshot } from "../bridge/types";
import { ImportDialog } from "./ImportDialog";
import { type LibraryActions, LibraryContext, type LibraryFilters, startFilters } from "../lib/libraryContext";

const snapshot: Snapshot = {
  books: [],
  categories: ["杂志", "漫画", "书籍"],
  series: [
    { id: "s-popeye", name: "POPEYE", category: "杂志" },
    { id: "s-brutus", name: "BRUTUS", category: "杂志" },
    { id: "s-onepiece", name: "海贼王", category: "漫画" },
  ],
  settings: { theme: "paper", fontSize: 16 },
  storagePath: "/data",
};

const baseFilters: LibraryFilters = { ...startFilters, view: "categories" };

function renderDialog({
  filters = {},
  importing = false,
}: { filters?: Partial<LibraryFilters>; importing?: boolean } = {}) {
  const onImport = vi.fn();
  render(
    <LibraryContext.Provider
      value={{ snapshot, filters: { ...baseFilters, ...filters }, update: null, actions: {} as LibraryActions }}
    >
      <ImportDialog importing={importing} onImport={onImport} />
    </LibraryContext.Provider>,
  );
  return onImport;
}

const categorySelect = () => screen.getByRole("combobox", { name: "一级分类" }) as HTMLSelectElement;
const seriesSelect = () => screen.getByRole("combobox", { name: "子分类" }) as HTMLSelectElement;
const filesButton = () => screen.getByRole("button", { name: /或点击选择文件/ });
const folderButton = () => screen.getByRole("button", { name: /导入整个文件夹/ });

afterEach(cleanup);

describe("ImportDialog presets", () => {
  it.each([
    ["全部", "全部", "auto", "auto"],
    ["漫画", "全部", "漫画", "auto"],
    ["漫画", "未分系列", "漫画", "none"],
    ["杂志", "s-brutus", "杂志", "s-brutus"],
    // A series of another category, or a category the library no longer has, is not a destination.
    ["杂志", "s-onepiece", "杂志", "auto"],
    ["旅行", "全部", "auto", "auto"],
  ])("filters %s / %s preset %s / %s", (category, series, presetCategory, presetSeries) => {
    const onImport = renderDialog({ filters: { category, series } });
    expect(categorySelect().value).toBe(presetCategory);
    expect(seriesSelect().value).toBe(presetSeries);
    expect(seriesSelect().disabled).toBe(presetCategory === "auto");
    fireEvent.click(folderButton());
    expect(onImport).toHaveBeenCalledWith({ mode: "folder", category: presetCategory, series: presetSeries });
  });
});

describe("ImportDialog choices", () => {
  it("offers the chosen category's series and resets the series when the category changes", () => {
    const onImport = renderDialog({ filters: { category: "杂志", series: "s-popeye" } });
    const shownSeries = () => Array.from(seriesSelect().options, (option) => option.value);
    expect(shownSeries()).toEqual(["auto", "none", "s-popeye", "s-brutus"]);

    fireEvent.change(categorySelect(), { target: { value: "漫画" } });
    expect(seriesSelect().value).toBe("auto");
    expect(shownSeries()).toEqual(["auto", "none", "s-onepiece"]);

    fireEvent.change(seriesSelect(), { target: { value: "s-onepiece" } });
    fireEvent.click(filesButton());
    expect(onImport).toHaveBeenLastCalledWith({ mode: "files", category: "漫画", series: "s-onepiece" });

    fireEvent.change(categorySelect(), { target: { value: "auto" } });
    expect(seriesSelect().disabled).toBe(true);
    fireEvent.click(filesButton());
    expect(onImport).toHaveBeenLastCalledWith({ mode: "files", category: "auto", series: "auto" });
  });

  it("shows progress and takes no second import while one runs", () => {
    const onImport = renderDialog({ filters: { category: "漫画" }, importing: true });
    expect(screen.getByText("正在整理你的作品…")).toBeTruthy();
    expect(screen.queryByText("拖放文件到这里")).toBeNull();
    expect(filesButton()).toHaveProperty("disabled", true);
    expect(folderButton()).toHaveProperty("disabled", true);
    expect(seriesSelect().disabled).toBe(true);
    fireEvent.click(filesButton());
    fireEvent.click(folderButton());
    expect(onImport).not.toHaveBeenCalled();
  });
});
