import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";

import type { BookSummary, Snapshot } from "../bridge/types";
import { ToastProvider, useActionRunner } from "../ui/toast";
import { DetailDialog } from "./DetailDialog";
import { actionSpies, work as libraryWork } from "./libraryTesting";
import { type LibraryFilters, LibraryContext, startFilters } from "../lib/libraryContext";
import { stubModalDialogs } from "../ui/modalTesting";

const host = vi.hoisted(() => ({ update: vi.fn(), remove: vi.fn(), library: vi.fn() }));
vi.mock("../bridge/reader", () => ({ reader: host }));
vi.mock("../ui/CoverTile", () => ({
  CoverTile: ({ book, size }: { book: BookSummary; size?: string }) => (
    <span data-testid="cover" data-work={book.id} data-size={size} />
  ),
}));

stubModalDialogs();
beforeEach(() => vi.resetAllMocks());
afterEach(cleanup);

function work(fields: Partial<BookSummary> = {}): BookSummary {
  return libraryWork("w1", {
    title: "POPEYE 2024年5月号",
    format: "画册",
    category: "杂志",
    seriesId: "popeye",
    seriesName: "POPEYE",
    total: 6,
    addedAt: "2024-05-01 00:00:00",
    ...fields,
  });
}

function library(book: BookSummary): Snapshot {
  return {
    books: [book, work({ id: "w2", title: "其他" })],
    categories: ["杂志", "漫画", "书籍"],
    series: [
      { id: "popeye", category: "杂志", name: "POPEYE" },
      { id: "brutus", category: "杂志", name: "BRUTUS" },
      { id: "scifi", category: "书籍", name: "科幻经典" },
    ],
    settings: { theme: "paper", fontSize: 18 },
    storagePath: "/library",
  };
}

const filters: LibraryFilters = { ...startFilters, view: "library" };

// The shell's part: it holds the snapshot, applies what the host returns and runs actions with
// its toast on failure.
function renderDetail(book: BookSummary = work()) {
  const actions = actionSpies();
  const onClose = vi.fn();
  function Shell() {
    const [snapshot, setSnapshot] = useState(() => library(book));
    const run = useActionRunner();
    actions.run.mockImplementation(run);
    actions.applySnapshot.mockImplementation(setSnapshot);
    actions.applySummary.mockImplementation((summary: BookSummary) =>
      setSnapshot((current) => ({
        ...current,
        books: current.books.map((each) => (each.id === summary.id ? summary : each)),
      })),
    );
    return (
      <LibraryContext.Provider value={{ snapshot, filters, update: null, actions }}>
        <DetailDialog bookId={book.id} onClose={onClose} />
      </LibraryContext.Provider>
    );
  }
  render(
    <ToastProvider aboveReader={false}>
      <Shell />
    </ToastProvider>,
  );
  return { actions, onClose };
}

const dialog = () => document.querySelector("dialog")!;
const toast = () => screen.getByRole("status").textContent;
const titleField = () => screen.getByLabelText<HTMLInputElement>("作品名称");
const pressKey = (target: Element, key: string) => {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
};

describe("DetailDialog", () => {
  it("shows the work: cover, format label, title, author and progress", () => {
    renderDetail();
    expect(dialog().getAttribute("aria-label")).toBe("作品详情");
    expect(screen.getByTestId("cover").dataset.size).toBe("dialog");
    expect(screen.getByText("画册 / YOUR COLLECTION")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "POPEYE 2024年5月号" })).toBeTruthy();
    expect(screen.getByText("本地导入")).toBeTruthy();
    expect(screen.getByText("6 页 / 章节 · 尚未开始阅读")).toBeTruthy();
    expect(screen.getByRole("button", { name: "编辑作品名称" }).title).toBe("编辑名称");
  });

  it("shows an unknown page count and the progress of a work read before", () => {
    renderDetail(work({ total: 0, lastRead: "2024-06-01 10:00:00", progress: 42.4 }));
    expect(screen.getByText("打开后读取页数 · 已读 42%")).toBeTruthy();
  });

  it("closes with its close button", () => {
    const { onClose } = renderDetail();
    fireEvent.click(screen.getByRole("button", { name: "关闭详情" }));
    expect(onClose).toHaveBeenCalled();
  });

  describe("title", () => {
    it("edits in a selected field and saves with Enter", async () => {
      const { actions } = renderDetail();
      fireEvent.click(screen.getByRole("button", { name: "编辑作品名称" }));
      const field = titleField();
      expect(document.activeElement).toBe(field);
      expect([field.selectionStart, field.selectionEnd]).toEqual([0, field.value.length]);
      expect(field.maxLength).toBe(200);

      host.update.mockResolvedValue(work({ title: "POPEYE 五月号" }));
      fireEvent.change(field, { target: { value: "  POPEYE 五月号 " } });
      await act(async () => {
        pressKey(field, "Enter");
      });
      expect(host.update).toHaveBeenCalledWith("w1", { title: "POPEYE 五月号" });
      expect(actions.applySummary).toHaveBeenCalledWith(work({ title: "POPEYE 五月号" }));
      expect(screen.queryByLabelText("作品名称")).toBeNull();
      expect(screen.getByRole("heading", { name: "POPEYE 五月号" })).toBeTruthy();
      expect(toast()).toBe("作品名称已保存");
    });

    it("ends editing on Escape with the old title, without closing the dialog", () => {
      const { onClose } = renderDetail();
      // The shell's own Escape (closing dialogs, clearing the search) must not see it either.
      const shellEscape = vi.fn();
      window.addEventListener("keydown", shellEscape);
      onTestFinished(() => window.removeEventListener("keydown", shellEscape));
      fireEvent.click(screen.getByRole("button", { name: "编辑作品名称" }));
      fireEvent.change(titleField(), { target: { value: "别的名字" } });
      const escape = pressKey(titleField(), "Escape");
      expect(escape.defaultPrevented).toBe(true);
      expect(shellEscape).not.toHaveBeenCalled();
      expect(onClose).not.toHaveBeenCalled();
      expect(dialog().open).toBe(true);
      expect(screen.queryByLabelText("作品名称")).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: "编辑作品名称" }));
      expect(titleField().value).toBe("POPEYE 2024年5月号");
    });

    it("refuses a blank title", () => {
      renderDetail();
      fireEvent.click(screen.getByRole("button", { name: "编辑作品名称" }));
      fireEvent.change(titleField(), { target: { value: "   " } });
      fireEvent.click(screen.getByRole("button", { name: "保存" }));
      expect(host.update).not.toHaveBeenCalled();
      expect(toast()).toBe("请输入作品名称。");
      expect(titleField()).toBeTruthy();
    });

    it("stays in editing with a toast when the host refuses", async () => {
      renderDetail();
      fireEvent.click(screen.getByRole("button", { name: "编辑作品名称" }));
      host.update.mockRejectedValue(new Error("找不到这本作品，可能已从书库移除。"));
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "保存" })));
      expect(toast()).toBe("找不到这本作品，可能已从书库移除。");
      expect(titleField()).toBeTruthy();
    });

    it("ends editing when the work's title changes elsewhere", () => {
      const { actions } = renderDetail();
      fireEvent.click(screen.getByRole("button", { name: "编辑作品名称" }));
      fireEvent.change(titleField(), { target: { value: "草稿" } });
      act(() => actions.applySummary(work({ title: "阅读器里改的名字" })));
      expect(screen.queryByLabelText("作品名称")).toBeNull();
      expect(screen.getByRole("heading", { name: "阅读器里改的名字" })).toBeTruthy();
    });
  });

  describe("classification", () => {
    const seriesChoices = () =>
      within(screen.getByLabelText<HTMLSelectElement>("子分类"))
        .getAllByRole("option")
        .map((option) => option.textContent);

    it("lists the categories and the series of the work's category", () => {
      renderDetail();
      const category = screen.getByLabelText<HTMLSelectElement>("一级分类");
      expect(category.value).toBe("杂志");
      expect(within(category).getAllByRole("option").map((option) => option.textContent)).toEqual([
        "杂志",
        "漫画",
        "书籍",
      ]);
      expect(seriesChoices()).toEqual(["未分类作品", "BRUTUS", "POPEYE"]);
      expect(screen.getByLabelText<HTMLSelectElement>("子分类").value).toBe("popeye");
      expect(screen.getByText(/^显示当前一级分类下的全部子分类/)).toBeTruthy();
    });

    it("moves a work to another category, where its old series is no choice", async () => {
      const { actions } = renderDetail();
      host.update.mockResolvedValue(work({ category: "书籍" }));
      await act(async () => fireEvent.change(screen.getByLabelText("一级分类"), { target: { value: "书籍" } }));
      expect(host.update).toHaveBeenCalledWith("w1", { category: "书籍" });
      expect(actions.applySummary).toHaveBeenCalled();
      expect(seriesChoices()).toEqual(["未分类作品", "科幻经典"]);
      expect(screen.getByRole<HTMLOptionElement>("option", { name: "未分类作品" }).selected).toBe(true);
    });

    it.each([
      ["a series", "brutus", "brutus", "子分类已更新"],
      ["no series", "", null, "已归入未分类作品"],
    ])("files the work under %s and reads the library again", async (_, value, seriesId, told) => {
      const { actions } = renderDetail();
      const moved = work({ seriesId });
      const reread = { ...library(moved), storagePath: "/reread" };
      host.update.mockResolvedValue(moved);
      host.library.mockResolvedValue(reread);
      await act(async () => fireEvent.change(screen.getByLabelText("子分类"), { target: { value } }));
      expect(host.update).toHaveBeenCalledWith("w1", { seriesId });
      expect(actions.applySnapshot).toHaveBeenCalledWith(reread);
      expect(actions.applySummary).toHaveBeenCalledWith(moved);
      expect(screen.getByLabelText<HTMLSelectElement>("子分类").value).toBe(value);
      expect(toast()).toBe(told);
    });

    it("tells of a failed move through the action runner and says nothing else", async () => {
      const { actions } = renderDetail();
      host.update.mockRejectedValue(new Error(""));
      await act(async () => fireEvent.change(screen.getByLabelText("子分类"), { target: { value: "brutus" } }));
      expect(host.library).not.toHaveBeenCalled();
      expect(actions.applySnapshot).not.toHaveBeenCalled();
      expect(toast()).toBe("操作未完成，请再试一次。");
    });
  });

  describe("actions", () => {
    it.each([
      ["PDF", true],
      ["画册", true],
      ["EPUB", false],
    ])("offers translating a %s work: %s", (format, offered) => {
      const { actions, onClose } = renderDetail(work({ format }));
      const translate = screen.queryByRole("button", { name: "翻译作品" });
      expect(translate !== null).toBe(offered);
      if (!translate) return;
      fireEvent.click(translate);
      expect(actions.openBook).toHaveBeenCalledWith(work({ format }), { translate: true });
      expect(onClose).toHaveBeenCalled();
    });

    it.each([
      ["开始阅读", work()],
      ["继续阅读", work({ lastRead: "2024-06-01 10:00:00" })],
    ])("opens the work with %s", (label, book) => {
      const { actions, onClose } = renderDetail(book);
      fireEvent.click(screen.getByRole("button", { name: label }));
      expect(actions.openBook).toHaveBeenCalledWith(book);
      expect(onClose).toHaveBeenCalled();
    });

    it("toggles the favourite", async () => {
      renderDetail();
      host.update.mockResolvedValueOnce(work({ favorite: true }));
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "收藏" })));
      expect(host.update).toHaveBeenLastCalledWith("w1", { favorite: true });
      expect(toast()).toBe("已加入收藏");
      host.update.mockResolvedValueOnce(work({ favorite: false }));
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "已收藏" })));
      expect(host.update).toHaveBeenLastCalledWith("w1", { favorite: false });
      expect(toast()).toBe("已取消收藏");
    });

    it("removes the work after asking, and closes", async () => {
      const { actions, onClose } = renderDetail();
      fireEvent.click(screen.getByRole("button", { name: "从书库移除" }));
      expect(screen.getByText("确定从书库移除？原文件与本地副本会保留。")).toBeTruthy();
      fireEvent.click(screen.getByRole("button", { name: "取消" }));
      expect(host.remove).not.toHaveBeenCalled();

      const rest = { ...library(work()), books: [work({ id: "w2", title: "其他" })] };
      host.remove.mockResolvedValue(rest);
      fireEvent.click(screen.getByRole("button", { name: "从书库移除" }));
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "确认移除" })));
      expect(host.remove).toHaveBeenCalledWith("w1");
      expect(actions.applySnapshot).toHaveBeenCalledWith(rest);
      expect(onClose).toHaveBeenCalled();
      expect(toast()).toBe("已从书库移除，原文件仍然保留。");
    });

    it("keeps the work when removing fails", async () => {
      const { onClose } = renderDetail();
      const prefix = "Error invoking remote method 'Remove': Error: ";
      host.remove.mockRejectedValue(new Error(`${prefix}找不到这本作品，可能已从书库移除。`));
      fireEvent.click(screen.getByRole("button", { name: "从书库移除" }));
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "确认移除" })));
      expect(toast()).toBe("找不到这本作品，可能已从书库移除。");
      expect(onClose).not.toHaveBeenCalled();
      expect(dialog().open).toBe(true);
    });
  });

  it("closes when the work leaves the library while it is shown", () => {
    const { actions, onClose } = renderDetail();
    act(() => actions.applySnapshot({ ...library(work()), books: [] }));
    expect(onClose).toHaveBeenCalled();
    expect(document.querySelector("dialog")).toBeNull();
  });
});
