import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { reader } from "../bridge/reader";
import type { BookSummary } from "../bridge/types";
import { BookCard } from "./BookCard";
import type { Layout } from "../lib/libraryContext";
import { renderInShell, snapshotOf, work } from "./libraryTesting";

vi.mock("../bridge/reader", () => ({ reader: { update: vi.fn() } }));
vi.mock("../books/covers", () => ({ requestCover: vi.fn() }));
const update = vi.mocked(reader.update);

const popeye = work("p1", {
  title: "POPEYE 2024年5月号",
  author: "POPEYE",
  format: "画册",
  category: "杂志",
  seriesId: "s-popeye",
  seriesName: "POPEYE",
  total: 120,
  progress: 40,
  lastRead: "2024-05-02 09:00:00",
});

function renderCard(book: BookSummary, layout: Layout = "grid") {
  return renderInShell(<BookCard book={book} layout={layout} />, { snapshot: snapshotOf([book]) });
}

const card = () => screen.getByRole("article");

// A hook that returns a function has it called after the test: the braces keep the mock out.
beforeEach(() => {
  update.mockReset();
});
afterEach(cleanup);

describe("BookCard", () => {
  it("opens the work from its cover and from its title", () => {
    const { spies } = renderCard(popeye);
    const cover = screen.getByRole("button", { name: "阅读 POPEYE 2024年5月号" });
    expect(within(cover).getByText("打开阅读")).toBeTruthy();
    fireEvent.click(cover);
    fireEvent.click(screen.getByRole("button", { name: "POPEYE 2024年5月号" }));
    expect(spies.openBook.mock.calls).toEqual([[popeye], [popeye]]);
  });

  it("opens the detail dialog from its details button", () => {
    const { spies } = renderCard(popeye);
    fireEvent.click(screen.getByRole("button", { name: "POPEYE 2024年5月号的详情" }));
    expect(spies.openDetail).toHaveBeenCalledWith("p1");
  });

  it("shows the format on the cover in the grid, and no tag line", () => {
    renderCard(popeye);
    expect(card().querySelector(".book-card-format")?.textContent).toBe("画册");
    expect(card().querySelector(".book-card-tags")).toBeNull();
  });

  it.each<[string, BookSummary, string]>([
    ["category, series and format", popeye, "杂志 / POPEYE画册"],
    ["category and format without a series", work("b", { category: "书籍", format: "EPUB" }), "书籍EPUB"],
  ])("shows %s in the list layout's tag line", (_name, book, text) => {
    renderCard(book, "list");
    expect(card().querySelector(".book-card-tags")?.textContent).toBe(text);
    expect(card().querySelector(".book-card-format")).toBeNull();
  });

  it.each<[string, Partial<BookSummary>, string, string]>([
    ["the series and the progress once read", {}, "POPEYE", "已读 40%"],
    ["the author and the pages before reading", { seriesId: null, seriesName: "", lastRead: undefined }, "POPEYE", "120 页 · 未开始"],
    ["the shown author name while nothing is known", { seriesName: "", author: "本地导入", total: 0, lastRead: undefined }, "本地导入", "等待翻开"],
    ["a progress of 0 once read", { progress: 0, lastRead: "2024-05-03 00:00:00" }, "POPEYE", "已读 0%"],
  ])("shows %s", (_name, fields, byline, progress) => {
    renderCard({ ...popeye, ...fields });
    expect(card().querySelector(".book-card-byline")?.textContent).toBe(byline);
    expect(card().querySelector(".book-card-progress-text")?.textContent).toBe(progress);
  });

  it("fills the progress bar to the progress", () => {
    renderCard(popeye);
    expect(card().querySelector<HTMLElement>(".book-card-progress span")?.style.width).toBe("40%");
  });

  it("marks a favourite through the host, applies the answer and says so", async () => {
    update.mockResolvedValue({ ...popeye, favorite: true });
    const { spies } = renderCard(popeye);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "收藏 POPEYE 2024年5月号" })));
    expect(update).toHaveBeenCalledWith("p1", { favorite: true });
    expect(spies.applySummary).toHaveBeenCalledWith({ ...popeye, favorite: true });
    expect(screen.getByRole("status").textContent).toContain("已加入收藏");
  });

  it("removes the mark of a favourite", async () => {
    const favourite = { ...popeye, favorite: true };
    update.mockResolvedValue(popeye);
    renderCard(favourite);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "取消收藏 POPEYE 2024年5月号" })));
    expect(update).toHaveBeenCalledWith("p1", { favorite: false });
    expect(screen.getByRole("status").textContent).toContain("已取消收藏");
  });

  it("shows the host's failure as a toast and keeps the mark", async () => {
    update.mockRejectedValue(new Error("找不到这本作品，可能已从书库移除。"));
    const { spies } = renderCard(popeye);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "收藏 POPEYE 2024年5月号" })));
    expect(spies.applySummary).not.toHaveBeenCalled();
    expect(screen.getByRole("status").textContent).toContain("找不到这本作品，可能已从书库移除。");
    expect(screen.getByRole("button", { name: "收藏 POPEYE 2024年5月号" })).toHaveProperty("disabled", false);
  });
});
