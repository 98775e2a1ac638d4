import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { reader } from "../bridge/reader";
import type { BookSummary, Series } from "../bridge/types";
import { installFakeIntersectionObserver, intersect, observersOf } from "../ui/fakeIntersectionObserver";
import type { LibraryFilters } from "../lib/libraryContext";
import { renderInShell, snapshotOf, work } from "./libraryTesting";
import { ListView } from "./ListView";

vi.mock("../bridge/reader", () => ({ reader: { update: vi.fn() } }));
vi.mock("../books/covers", () => ({ requestCover: vi.fn() }));

const series: Series[] = [
  { id: "s-popeye", category: "杂志", name: "POPEYE" },
  { id: "s-brutus", category: "杂志", name: "BRUTUS" },
  { id: "s-empty", category: "杂志", name: "Casa" },
  { id: "s-onepiece", category: "漫画", name: "海贼王" },
];

const books: BookSummary[] = [
  work("popeye-2", { title: "POPEYE 2", category: "杂志", seriesId: "s-popeye", seriesName: "POPEYE", format: "画册", addedAt: "2024-03-02 00:00:00", progress: 10 }),
  work("popeye-10", { title: "POPEYE 10", category: "杂志", seriesId: "s-popeye", seriesName: "POPEYE", format: "画册", addedAt: "2024-03-03 00:00:00", progress: 50 }),
  work("brutus-1", { title: "BRUTUS 1", category: "杂志", seriesId: "s-brutus", seriesName: "BRUTUS", format: "PDF", addedAt: "2024-03-01 00:00:00", favorite: true }),
  work("loose", { title: "Travel special", category: "杂志", format: "PDF", addedAt: "2024-02-01 00:00:00" }),
  work("onepiece-1", { title: "海贼王 1", category: "漫画", seriesId: "s-onepiece", seriesName: "海贼王", format: "CBZ", addedAt: "2024-04-01 00:00:00", lastRead: "2024-05-01 00:00:00" }),
  work("novel", { title: "三体", author: "刘慈欣", category: "书籍", format: "EPUB", addedAt: "2024-01-01 00:00:00" }),
];

function renderList(filters: Partial<LibraryFilters> = {}, listed: BookSummary[] = books) {
  return renderInShell(<ListView />, { snapshot: snapshotOf(listed, series), filters });
}

const titles = () =>
  [...document.querySelectorAll(".book-card-title")].map((title) => title.textContent);
const cardCount = () => document.querySelectorAll(".book-card").length;
const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const badge = () => document.querySelector(".count-badge")?.textContent;
const marker = () => document.querySelector(".list-marker");

beforeEach(installFakeIntersectionObserver);
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("ListView heading", () => {
  it.each<[string, Partial<LibraryFilters>, string, string, string]>([
    ["the library", {}, "我的书库", "6", "导入、阅读、整理，一处完成。"],
    ["recent works", { view: "recent" }, "最近阅读", "1", "自动记录进度，随时继续。"],
    ["favourites", { view: "favorites" }, "我的收藏", "1", "你标记的重要内容，都在这里。"],
    ["a search", { search: "popeye" }, "搜索「popeye」", "2", "导入、阅读、整理，一处完成。"],
    ["a category", { category: "漫画" }, "漫画", "1", "导入、阅读、整理，一处完成。"],
    ["a series", { category: "杂志", series: "s-popeye" }, "POPEYE", "2", "导入、阅读、整理，一处完成。"],
    ["a series in the categories view", { view: "categories", category: "杂志", series: "s-popeye" }, "POPEYE", "2", "杂志 / 子分类，共 2 本作品。"],
    ["unassigned works in the categories view", { view: "categories", category: "杂志", series: "未分系列" }, "未分类作品", "1", "杂志 / 未分类作品，共 1 本作品。"],
  ])("names %s and counts its works", (_name, filters, title, count, line) => {
    renderList(filters);
    expect(screen.getByText("LIBRARY / COLLECTION")).toBeTruthy();
    expect(heading()).toBe(title);
    expect(badge()).toBe(count);
    expect(screen.getByText(line)).toBeTruthy();
  });

  it("opens the import dialog", () => {
    const { spies } = renderList();
    fireEvent.click(screen.getByRole("button", { name: "导入作品" }));
    expect(spies.openImport).toHaveBeenCalledTimes(1);
  });
});

describe("ListView toolbar", () => {
  it("offers a tab for every category; choosing one resets the series filter", () => {
    const { spies } = renderList({ category: "杂志", series: "s-popeye" });
    const tabs = within(screen.getByRole("group", { name: "分类" }));
    expect(tabs.getAllByRole("button").map((tab) => tab.textContent)).toEqual(["全部", "杂志", "漫画", "书籍"]);
    fireEvent.click(tabs.getByRole("button", { name: "漫画" }));
    expect(spies.setFilters).toHaveBeenLastCalledWith({ category: "漫画", series: "全部" });
    expect(heading()).toBe("漫画");
    expect(tabs.getByRole("button", { name: "漫画" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("offers a way back to the category overview instead of tabs in the categories view", () => {
    const { spies } = renderList({ view: "categories", category: "杂志", series: "s-popeye" });
    expect(screen.queryByRole("group", { name: "分类" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "返回杂志" }));
    expect(spies.navigate).toHaveBeenCalledWith("categories", "杂志");
  });

  it("lists every format in the library in order of first occurrence and filters by it", () => {
    renderList();
    const formats = screen.getByRole("combobox", { name: "筛选格式" });
    expect(within(formats).getAllByRole("option").map((option) => option.textContent)).toEqual([
      "全部格式",
      "画册",
      "PDF",
      "CBZ",
      "EPUB",
    ]);
    fireEvent.change(formats, { target: { value: "PDF" } });
    expect(titles()).toEqual(["BRUTUS 1", "Travel special"]);
  });

  it("sorts by the chosen order", () => {
    renderList({ category: "杂志" });
    const sort = screen.getByRole("combobox", { name: "排序" });
    expect(within(sort).getAllByRole("option").map((option) => option.textContent)).toEqual([
      "最近添加",
      "最近阅读",
      "书名排序",
      "阅读进度",
    ]);
    expect(titles()).toEqual(["POPEYE 10", "POPEYE 2", "BRUTUS 1", "Travel special"]);
    fireEvent.change(sort, { target: { value: "title" } });
    expect(titles()).toEqual(["BRUTUS 1", "POPEYE 2", "POPEYE 10", "Travel special"]);
    fireEvent.change(sort, { target: { value: "progress" } });
    expect(titles()).toEqual(["POPEYE 10", "POPEYE 2", "BRUTUS 1", "Travel special"]);
  });

  it("switches between grid and list layout", () => {
    renderList();
    const grid = screen.getByRole("button", { name: "网格视图" });
    const list = screen.getByRole("button", { name: "列表视图" });
    expect(grid.getAttribute("aria-pressed")).toBe("true");
    expect(document.querySelectorAll(".book-card-grid")).toHaveLength(6);
    fireEvent.click(list);
    expect(list.getAttribute("aria-pressed")).toBe("true");
    expect(document.querySelectorAll(".book-card-list")).toHaveLength(6);
  });
});

describe("ListView series filter", () => {
  const seriesRow = () => within(screen.getByRole("group", { name: "子分类" }));

  it("lists the category's series by name with counts, and the unassigned works", () => {
    renderList({ category: "杂志" });
    expect(seriesRow().getAllByRole("button").map((choice) => choice.textContent)).toEqual([
      "全部子分类",
      "BRUTUS1",
      "Casa0",
      "POPEYE2",
      "未分类作品1",
    ]);
  });

  it("leaves out the unassigned works when every work has a series", () => {
    renderList({ category: "漫画" });
    expect(seriesRow().getAllByRole("button").map((choice) => choice.textContent)).toEqual(["全部子分类", "海贼王1"]);
  });

  it.each<[string, Partial<LibraryFilters>]>([
    ["without a category", {}],
    ["in the categories view", { view: "categories", category: "杂志", series: "s-popeye" }],
  ])("is not shown %s", (_name, filters) => {
    renderList(filters);
    expect(screen.queryByRole("group", { name: "子分类" })).toBeNull();
  });

  it("switches the sort to title when a series is chosen", () => {
    const { spies } = renderList({ category: "杂志", sort: "progress" });
    fireEvent.click(seriesRow().getByRole("button", { name: /^POPEYE/ }));
    expect(spies.setFilters).toHaveBeenLastCalledWith({ series: "s-popeye", sort: "title" });
    expect(titles()).toEqual(["POPEYE 2", "POPEYE 10"]);
    expect((screen.getByRole("combobox", { name: "排序" }) as HTMLSelectElement).value).toBe("title");
  });

  it("switches the sort to title when the unassigned works are chosen", () => {
    const { spies } = renderList({ category: "杂志" });
    fireEvent.click(seriesRow().getByRole("button", { name: /^未分类作品/ }));
    expect(spies.setFilters).toHaveBeenLastCalledWith({ series: "未分系列", sort: "title" });
    expect(titles()).toEqual(["Travel special"]);
  });

  it("keeps the sort when all series are chosen", () => {
    const { spies } = renderList({ category: "杂志", series: "s-popeye", sort: "progress" });
    fireEvent.click(seriesRow().getByRole("button", { name: "全部子分类" }));
    expect(spies.setFilters).toHaveBeenLastCalledWith({ series: "全部" });
    expect((screen.getByRole("combobox", { name: "排序" }) as HTMLSelectElement).value).toBe("progress");
  });
});

describe("ListView cards", () => {
  const sixty = Array.from({ length: 60 }, (_, index) =>
    work(`w${index}`, { title: `第 ${index + 1} 本`, addedAt: `2024-01-01 00:00:${String(59 - index).padStart(2, "0")}` }),
  );

  it("shows 24 cards, then 48, then 60 while the marker comes near the visible part of the main area", () => {
    renderList({}, sixty);
    expect(cardCount()).toBe(24);
    const [observer] = observersOf(marker()!);
    expect(observer?.rootMargin).toBe("600px");
    expect(observer?.root).toBe(document.querySelector(".main-area"));

    intersect(marker()!, false);
    expect(cardCount()).toBe(24);
    intersect(marker()!);
    expect(cardCount()).toBe(48);
    intersect(marker()!);
    expect(cardCount()).toBe(60);
    expect(marker()).toBeNull();
    expect(titles().at(-1)).toBe("第 60 本");
  });

  it("drops the cards of a step far from view, keeping its height, and draws them again when it comes near", () => {
    renderList({}, sixty);
    intersect(marker()!);
    const [first, second] = document.querySelectorAll<HTMLElement>(".book-steps > ul");
    expect(observersOf(first!)[0]?.rootMargin).toBe("250% 0px");
    first!.getBoundingClientRect = () => ({ height: 1320 }) as DOMRect;

    intersect(first!, false);
    expect(cardCount()).toBe(24);
    expect(first!.style.height).toBe("1320px");
    expect(second!.querySelectorAll(".book-card")).toHaveLength(24);
    expect(document.querySelector(".book-steps")?.getAttribute("data-shown")).toBe("48");

    intersect(first!);
    expect(cardCount()).toBe(48);
    expect(first!.style.height).toBe("");
    expect(titles()[0]).toBe("第 1 本");
  });

  it.each<[string, () => void]>([
    ["the sort", () => fireEvent.change(screen.getByRole("combobox", { name: "排序" }), { target: { value: "title" } })],
    ["the layout", () => fireEvent.click(screen.getByRole("button", { name: "列表视图" }))],
    ["the format", () => fireEvent.change(screen.getByRole("combobox", { name: "筛选格式" }), { target: { value: "PDF" } })],
    ["the category", () => fireEvent.click(within(screen.getByRole("group", { name: "分类" })).getByRole("button", { name: "书籍" }))],
  ])("starts again at 24 when %s changes", (_name, change) => {
    renderList({}, sixty);
    intersect(marker()!);
    expect(cardCount()).toBe(48);
    change();
    expect(cardCount()).toBe(24);
  });

  it("shows the new list from the top of the main area", () => {
    renderList({}, sixty);
    const area = document.querySelector(".main-area")!;
    area.scrollTop = 900;
    fireEvent.change(screen.getByRole("combobox", { name: "排序" }), { target: { value: "title" } });
    expect(area.scrollTop).toBe(0);
  });

  it("does not come back to the earlier number when a filter is changed back", () => {
    renderList({}, sixty);
    intersect(marker()!);
    const sort = screen.getByRole("combobox", { name: "排序" });
    fireEvent.change(sort, { target: { value: "title" } });
    fireEvent.change(sort, { target: { value: "added" } });
    expect(cardCount()).toBe(24);
  });

  it("keeps what is shown when a work changes", async () => {
    const { spies } = renderList({}, sixty);
    intersect(marker()!);
    vi.mocked(reader.update).mockResolvedValue({ ...sixty[0]!, favorite: true });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "收藏 第 1 本" })));
    expect(spies.applySummary).toHaveBeenCalled();
    expect(cardCount()).toBe(48);
  });
});

describe("ListView empty states", () => {
  it.each<[string, Partial<LibraryFilters>, BookSummary[], string, string]>([
    ["a search", { search: "不存在的书" }, books, "还没有找到这本作品", "试试另一个书名、作者或分类。"],
    ["favourites", { view: "favorites" }, [], "还没有收藏的作品", "点击封面上的爱心，即可加入收藏。"],
    ["recent works", { view: "recent" }, [], "还没有阅读记录", "打开一本作品，阅读记录会自动保留。"],
    ["a category", { category: "书籍", format: "PDF" }, books, "这个分类暂无作品", "导入作品后，可以在详情中调整分类。"],
  ])("says what is missing for %s", (_name, filters, listed, title, hint) => {
    renderList(filters, listed);
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe(title);
    expect(screen.getByText(hint)).toBeTruthy();
    expect(marker()).toBeNull();
  });

  it("clears search, category, series and format when a search or category is set", () => {
    const { spies } = renderList({ category: "书籍", format: "PDF" });
    fireEvent.click(screen.getByRole("button", { name: "浏览全部作品" }));
    expect(spies.setFilters).toHaveBeenLastCalledWith({ search: "", category: "全部", series: "全部", format: "全部格式" });
    expect(spies.navigate).not.toHaveBeenCalled();
    expect(cardCount()).toBe(6);
  });

  it("goes to the library view otherwise", () => {
    const { spies } = renderList({ view: "favorites" }, []);
    fireEvent.click(screen.getByRole("button", { name: "浏览全部作品" }));
    expect(spies.navigate).toHaveBeenCalledWith("library", "全部");
    expect(heading()).toBe("我的书库");
  });

  it("offers the way back to the category overview in the categories view", () => {
    const { spies } = renderList({ view: "categories", category: "杂志", series: "s-empty" });
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("这个分类暂无作品");
    const backs = screen.getAllByRole("button", { name: "返回杂志" });
    expect(backs).toHaveLength(2);
    fireEvent.click(backs[1]!);
    expect(spies.navigate).toHaveBeenCalledWith("categories", "杂志");
  });
});
