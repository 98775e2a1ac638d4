import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { BookSummary, Series } from "../bridge/types";
import { HomeView } from "./HomeView";
import { renderInShell, snapshotOf, work } from "./libraryTesting";

vi.mock("../bridge/reader", () => ({ reader: { update: vi.fn() } }));
vi.mock("../books/covers", () => ({ requestCover: vi.fn() }));

afterEach(cleanup);

const series: Series[] = [
  { id: "m", category: "杂志", name: "POPEYE" },
  { id: "c", category: "漫画", name: "海贼王" },
];

// Newest first: M1, M2, M3, B1, M4, B2, M5; M1–M5 issues of one series, B1 and B2 by two authors.
const unread: BookSummary[] = [
  ["M5", "2024-01-01"],
  ["B2", "2024-01-02"],
  ["M4", "2024-01-03"],
  ["B1", "2024-01-04"],
  ["M3", "2024-01-05"],
  ["M2", "2024-01-06"],
  ["M1", "2024-01-07"],
].map(([id, day]) =>
  id!.startsWith("M")
    ? work(id!, { category: "杂志", seriesId: "m", seriesName: "POPEYE", author: "POPEYE", addedAt: `${day} 00:00:00` })
    : work(id!, { author: `作者${id}`, addedAt: `${day} 00:00:00` }),
);

function renderHome(books: BookSummary[]) {
  return renderInShell(<HomeView />, { snapshot: snapshotOf(books, series), filters: { view: "home" } });
}

const shelf = () => [...document.querySelectorAll(".home-shelf .book-card-title")].map((title) => title.textContent);

describe("HomeView", () => {
  it("greets with the hero, whose button opens the import dialog", () => {
    const { spies } = renderHome(unread);
    expect(screen.getByText("YOUR LIBRARY")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("你的书库，从这里开始。");
    expect(screen.getByText("导入 PDF / EPUB / CBZ 等多种格式。")).toBeTruthy();
    expect(screen.getByText("管理收藏，接着上次的位置阅读。")).toBeTruthy();
    expect(document.querySelector(".home-hero svg")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "导入作品" }));
    expect(spies.openImport).toHaveBeenCalledTimes(1);
  });

  it("leads from the quick cards to the import dialog and the views", () => {
    const { spies } = renderHome(unread);
    const cards = within(screen.getByRole("navigation", { name: "首页" }));
    expect(cards.getAllByRole("button").map((card) => card.textContent)).toEqual([
      "导入文件PDF、EPUB 及更多",
      "最近阅读从上次的位置继续",
      "书库浏览全部作品",
      "我的收藏快速找到重要内容",
    ]);
    fireEvent.click(cards.getByRole("button", { name: /^导入文件/ }));
    expect(spies.openImport).toHaveBeenCalledTimes(1);
    for (const [name, view] of [
      [/^最近阅读/, "recent"],
      [/^书库/, "library"],
      [/^我的收藏/, "favorites"],
    ] as const) {
      fireEvent.click(cards.getByRole("button", { name }));
      expect(spies.navigate).toHaveBeenLastCalledWith(view, "全部");
    }
  });

  it("starts with a varied shelf when nothing has been read", () => {
    const { spies } = renderHome(unread);
    expect(screen.getByRole("heading", { name: "开始阅读" })).toBeTruthy();
    expect(screen.getByText("你的内容，现在打开。")).toBeTruthy();
    expect(shelf()).toEqual(["M1", "B1", "B2", "M2"]);
    expect(document.querySelectorAll(".home-shelf .book-card-grid")).toHaveLength(4);
    fireEvent.click(screen.getByRole("button", { name: "查看全部" }));
    expect(spies.navigate).toHaveBeenCalledWith("library", "全部");
  });

  it("continues the last read works", () => {
    const read = unread.map((book, index) => (index < 2 ? { ...book, lastRead: `2024-02-0${index + 1} 00:00:00` } : book));
    const { spies } = renderHome(read);
    expect(screen.getByRole("heading", { name: "继续阅读" })).toBeTruthy();
    expect(screen.getByText("从上次的位置，直接继续。")).toBeTruthy();
    expect(shelf()).toEqual(["B2", "M5"]);
    fireEvent.click(screen.getByRole("button", { name: "查看全部" }));
    expect(spies.navigate).toHaveBeenCalledWith("recent", "全部");
  });

  it("invites the first import in an empty library", () => {
    const { spies } = renderHome([]);
    expect(screen.getByRole("heading", { name: "建立你的书库" })).toBeTruthy();
    expect(screen.getByText("导入文档，支持多种阅读格式。")).toBeTruthy();
    expect(document.querySelector(".home-shelf")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "导入第一本作品" }));
    expect(spies.openImport).toHaveBeenCalledTimes(1);
  });

  it("shows every category with its works and series, and opens it", () => {
    const { spies } = renderHome(unread);
    expect(screen.getByRole("heading", { name: "分类" })).toBeTruthy();
    expect(screen.getByText("杂志、漫画、书籍，各有归处。")).toBeTruthy();
    const cards = [...document.querySelectorAll(".category-card")];
    expect(cards.map((card) => card.textContent)).toEqual([
      "杂志5 本作品 · 1 个子分类",
      "漫画0 本作品 · 1 个子分类",
      "书籍2 本作品 · 0 个子分类",
    ]);
    fireEvent.click(cards[1]!);
    expect(spies.navigate).toHaveBeenCalledWith("categories", "漫画");
  });
});
