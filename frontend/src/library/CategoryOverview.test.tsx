import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { BookSummary, Series, Snapshot } from "../bridge/types";
import { CategoryOverview } from "./CategoryOverview";
import { type LibraryFilters, LibraryContext, startFilters } from "../lib/libraryContext";
import { actionSpies, work as libraryWork } from "./libraryTesting";
import { stackHash, stackPlacement } from "./stack";

// The cover itself is another component's concern: here only which works are stacked, in which order.
vi.mock("../ui/CoverTile", () => ({
  CoverTile: ({ book }: { book: BookSummary }) => <span data-testid="cover" data-work={book.id} />,
}));

afterEach(cleanup);

const work = (id: string, fields: Partial<BookSummary> = {}) =>
  libraryWork(id, { format: "画册", category: "杂志", ...fields });

const series: Series[] = [
  { id: "s10", category: "杂志", name: "POPEYE 10" },
  { id: "s2", category: "杂志", name: "POPEYE 2" },
  { id: "brutus", category: "杂志", name: "BRUTUS" },
  { id: "op", category: "漫画", name: "海贼王" },
];

// POPEYE 2 holds four issues, listed out of date order; the newest three are c, d and b.
const books: BookSummary[] = [
  work("a", { seriesId: "s2", addedAt: "2024-01-01 00:00:00" }),
  work("c", { seriesId: "s2", addedAt: "2024-03-01 00:00:00" }),
  work("d", { seriesId: "s2", addedAt: "2024-04-01 00:00:00" }),
  work("b", { seriesId: "s2", addedAt: "2024-02-01 00:00:00" }),
  work("p10", { seriesId: "s10" }),
  work("loose1"),
  work("loose2"),
  work("vol1", { category: "漫画", seriesId: "op" }),
  work("vol2", { category: "漫画" }),
];

const snapshot: Snapshot = {
  books,
  categories: ["杂志", "漫画", "书籍"],
  series,
  settings: { theme: "paper", fontSize: 18 },
  storagePath: "/library",
};

function renderOverview(category: string, shown: Snapshot = snapshot) {
  const actions = actionSpies();
  const filters: LibraryFilters = { ...startFilters, view: "categories", category };
  render(
    <LibraryContext.Provider value={{ snapshot: shown, filters, update: null, actions }}>
      <CategoryOverview />
    </LibraryContext.Provider>,
  );
  return actions;
}

const tileOf = (name: string) =>
  screen.getByRole("button", { name: `打开 ${name} 子分类` }).closest(".series-tile")!;
const stacked = (tile: Element) =>
  within(tile as HTMLElement)
    .queryAllByTestId("cover")
    .map((cover) => cover.dataset.work);

describe("CategoryOverview", () => {
  it("shows the category's series by name with numeric order, and its unassigned works last", () => {
    renderOverview("杂志");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("杂志 3");
    expect(screen.getByText("按刊名或主题建立子分类，各期杂志集中收录。")).toBeTruthy();
    const names = [...document.querySelectorAll(".series-name")].map((name) => name.textContent);
    expect(names).toEqual(["BRUTUS", "POPEYE 2", "POPEYE 10", "未分类作品"]);
  });

  it("stacks the three newest works of a series, the oldest of them at the bottom", () => {
    renderOverview("杂志");
    const tile = tileOf("POPEYE 2");
    expect(stacked(tile)).toEqual(["b", "c", "d"]);
    expect(tile.textContent).toContain("杂志 · 04 期");
    expect(tile.textContent).not.toContain("等待添加作品");
  });

  it("shows a series without works as an empty cover waiting for works", () => {
    renderOverview("杂志");
    const tile = tileOf("BRUTUS");
    expect(stacked(tile)).toEqual([]);
    expect(tile.querySelector(".empty-cover")?.textContent).toBe("BRUTUS");
    expect(tile.textContent).toContain("00 期");
    expect(tile.textContent).toContain("等待添加作品");
  });

  it("counts the works without a series in a tile of their own", () => {
    renderOverview("杂志");
    const tile = screen.getByText("未分类作品").closest(".series-tile")!;
    expect(stacked(tile)).toEqual(["loose1", "loose2"]);
    expect(tile.textContent).toContain("杂志 · 2 本作品");
    expect(tile.textContent).toContain("可在作品详情中归档");
  });

  it.each([
    ["漫画", "{0} 卷", "01 卷", "按作品或题材建立子分类，各卷漫画连续阅读。"],
    ["书籍", "{0} 本", "01 本", "按作者、主题或丛书建立子分类，整理你的藏书。"],
  ])("counts the works of a series in %s with %s", (category, _, count, hint) => {
    const shown = {
      ...snapshot,
      books: [work("x", { category, seriesId: "x1" })],
      series: [{ id: "x1", category, name: "丛书" }],
    };
    renderOverview(category, shown);
    expect(tileOf("丛书").textContent).toContain(count);
    expect(screen.getByText(hint)).toBeTruthy();
  });

  it("opens a series sorted by title, the unassigned works, and the editors", () => {
    const actions = renderOverview("杂志");
    fireEvent.click(screen.getByRole("button", { name: "打开 POPEYE 10 子分类" }));
    expect(actions.setFilters).toHaveBeenLastCalledWith({ series: "s10", sort: "title" });
    fireEvent.click(screen.getByText("未分类作品"));
    expect(actions.setFilters).toHaveBeenLastCalledWith({ series: "未分系列" });
    fireEvent.click(screen.getByRole("button", { name: "编辑 POPEYE 10 子分类" }));
    expect(actions.openSeriesEditor).toHaveBeenLastCalledWith({ category: "杂志", series: series[0] });
    fireEvent.click(screen.getByRole("button", { name: "新建子分类" }));
    expect(actions.openSeriesEditor).toHaveBeenLastCalledWith({ category: "杂志" });
  });

  it("tilts magazine covers by the hash of their series and work, and the unassigned ones by 'unassigned'", () => {
    renderOverview("杂志");
    const covers = [
      ...(tileOf("POPEYE 2").querySelectorAll<HTMLElement>(".stack-cover")),
      ...(screen.getByText("未分类作品").closest(".series-tile")!.querySelectorAll<HTMLElement>(".stack-cover")),
    ];
    const expected = [
      ["s2", "b", 0, 3],
      ["s2", "c", 1, 3],
      ["s2", "d", 2, 3],
      ["unassigned", "loose1", 0, 2],
      ["unassigned", "loose2", 1, 2],
    ] as const;
    expected.forEach(([key, id, k, n], index) => {
      const rest = stackPlacement(stackHash(key, id), k, n, false);
      const fanned = stackPlacement(stackHash(key, id), k, n, true);
      const style = covers[index]!.style;
      expect(style.getPropertyValue("--rest-tilt")).toBe(`${rest.tilt}deg`);
      expect(style.getPropertyValue("--rest-x")).toBe(`${rest.x}px`);
      expect(style.getPropertyValue("--fan-y")).toBe(`${fanned.y}px`);
      expect(style.getPropertyValue("--fan-delay")).toBe(`${25 * k}ms`);
    });
  });

  it("only stacks the covers outside magazines", () => {
    renderOverview("漫画");
    const cover = tileOf("海贼王").querySelector<HTMLElement>(".stack-cover")!;
    expect(cover.style.getPropertyValue("--rest-tilt")).toBe("");
  });

  it("invites to create a first series in a category with neither series nor works", () => {
    const actions = renderOverview("书籍");
    expect(screen.getByText("还没有子分类")).toBeTruthy();
    expect(screen.getByText("为书籍创建一个子分类，按刊名、作品或主题整理。")).toBeTruthy();
    expect(screen.queryByRole("list")).toBeNull();
    const buttons = screen.getAllByRole("button", { name: "新建子分类" });
    expect(buttons).toHaveLength(2);
    fireEvent.click(buttons[1]!);
    expect(actions.openSeriesEditor).toHaveBeenCalledWith({ category: "书籍" });
  });
});
