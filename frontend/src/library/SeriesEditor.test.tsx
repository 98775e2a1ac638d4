import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Series, Snapshot } from "../bridge/types";
import { ToastProvider } from "../ui/toast";
import { type LibraryFilters, LibraryContext, startFilters } from "../lib/libraryContext";
import { actionSpies } from "./libraryTesting";
import { SeriesEditor } from "./SeriesEditor";
import { stubModalDialogs } from "../ui/modalTesting";
import { deferred } from "../lib/deferredTesting";

const host = vi.hoisted(() => ({ addSeries: vi.fn(), renameSeries: vi.fn(), removeSeries: vi.fn() }));
vi.mock("../bridge/reader", () => ({ reader: host }));

stubModalDialogs();
beforeEach(() => vi.resetAllMocks());
afterEach(cleanup);

const popeye: Series = { id: "s1", category: "杂志", name: "POPEYE" };

const saved: Snapshot = {
  books: [],
  categories: ["杂志", "漫画", "书籍"],
  series: [popeye],
  settings: { theme: "paper", fontSize: 18 },
  storagePath: "/library",
};

interface EditorCase {
  category?: string;
  series?: Series;
  seriesFilter?: string;
}

function renderEditor({ category = "杂志", series, seriesFilter = "全部" }: EditorCase = {}) {
  const actions = actionSpies();
  const filters: LibraryFilters = { ...startFilters, view: "categories", category, series: seriesFilter };
  const onClose = vi.fn();
  render(
    <ToastProvider aboveReader={false}>
      <LibraryContext.Provider value={{ snapshot: saved, filters, update: null, actions }}>
        <SeriesEditor category={category} series={series} onClose={onClose} />
      </LibraryContext.Provider>
    </ToastProvider>,
  );
  return { actions, onClose };
}

const field = () => screen.getByLabelText<HTMLInputElement>("子分类名称");

describe("SeriesEditor", () => {
  it.each([
    ["杂志", "例如：POPEYE"],
    ["漫画", "例如：海贼王"],
    ["书籍", "例如：科幻经典"],
  ])("creates in %s with the placeholder %s and the name focused", (category, placeholder) => {
    renderEditor({ category });
    expect(document.querySelector("dialog")?.getAttribute("aria-label")).toBe("新建子分类");
    const hint = `在「${category}」下创建子分类，名称可按自己的整理习惯设置。`;
    expect(screen.getByText(hint)).toBeTruthy();
    expect(field().placeholder).toBe(placeholder);
    expect(field().maxLength).toBe(60);
    expect(document.activeElement).toBe(field());
  });

  it("creates a series with the name as typed, then closes and tells so", async () => {
    const { actions, onClose } = renderEditor();
    const create = screen.getByRole("button", { name: "创建子分类" });
    expect(create).toHaveProperty("disabled", true);
    fireEvent.change(field(), { target: { value: "   " } });
    expect(create).toHaveProperty("disabled", true);

    const answer = deferred<Snapshot>();
    host.addSeries.mockReturnValue(answer.promise);
    fireEvent.change(field(), { target: { value: " BRUTUS " } });
    fireEvent.click(create);
    expect(host.addSeries).toHaveBeenCalledWith("杂志", " BRUTUS ");
    // Busy while saving: no second save, no closing with Escape.
    expect(create).toHaveProperty("disabled", true);
    expect(document.querySelector("dialog")?.getAttribute("aria-busy")).toBe("true");

    await act(async () => answer.resolve(saved));
    expect(actions.applySnapshot).toHaveBeenCalledWith(saved);
    expect(onClose).toHaveBeenCalled();
    expect(screen.getByRole("status").textContent).toBe("子分类已创建，可在导入或作品详情中归档。");
  });

  it("renames an existing series", async () => {
    const { actions, onClose } = renderEditor({ series: popeye });
    expect(document.querySelector("dialog")?.getAttribute("aria-label")).toBe("编辑子分类");
    expect(field().value).toBe("POPEYE");
    host.renameSeries.mockResolvedValue(saved);
    fireEvent.change(field(), { target: { value: "POPEYE Japan" } });
    await act(async () => fireEvent.submit(field()));
    expect(host.renameSeries).toHaveBeenCalledWith("s1", "POPEYE Japan");
    expect(actions.applySnapshot).toHaveBeenCalledWith(saved);
    expect(onClose).toHaveBeenCalled();
    expect(screen.getByRole("status").textContent).toBe("子分类名称已更新");
  });

  it.each([
    ["the host's text", new Error("找不到这个子分类。"), "找不到这个子分类。"],
    ["the fallback", new Error(""), "保存失败，请重试。"],
  ])("keeps a failed save in the dialog with %s", async (_, failure, shown) => {
    const { actions, onClose } = renderEditor();
    host.addSeries.mockRejectedValue(failure);
    fireEvent.change(field(), { target: { value: "POPEYE" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "创建子分类" })));
    expect(screen.getByRole("alert").textContent).toBe(shown);
    expect(actions.applySnapshot).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    // The save can be tried again.
    expect(screen.getByRole("button", { name: "创建子分类" })).toHaveProperty("disabled", false);
  });

  it("offers removal only for an existing series, after asking", () => {
    renderEditor();
    expect(screen.queryByRole("button", { name: "移除子分类" })).toBeNull();
    cleanup();
    renderEditor({ series: popeye });
    fireEvent.click(screen.getByRole("button", { name: "移除子分类" }));
    const question = "只移除子分类。作品、阅读记录及原文件全部保留，作品将归入「杂志 → 未分类作品」。";
    expect(screen.getByText(question)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("button", { name: "确认移除子分类" })).toBeNull();
    expect(host.removeSeries).not.toHaveBeenCalled();
  });

  it.each([
    ["returns a filter on the removed series to all series", "s1", true],
    ["keeps a filter on another series", "s9", false],
  ])("removes a series and %s", async (_, seriesFilter, reset) => {
    const { actions, onClose } = renderEditor({ series: popeye, seriesFilter });
    host.removeSeries.mockResolvedValue(saved);
    fireEvent.click(screen.getByRole("button", { name: "移除子分类" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "确认移除子分类" })));
    expect(host.removeSeries).toHaveBeenCalledWith("s1");
    expect(actions.applySnapshot).toHaveBeenCalledWith(saved);
    expect(actions.setFilters).toHaveBeenCalledTimes(reset ? 1 : 0);
    if (reset) expect(actions.setFilters).toHaveBeenCalledWith({ series: "全部" });
    expect(onClose).toHaveBeenCalled();
    expect(screen.getByRole("status").textContent).toBe("子分类已移除，作品与阅读记录仍然保留。");
  });

  it("keeps a failed removal in the dialog", async () => {
    const { actions, onClose } = renderEditor({ series: popeye, seriesFilter: "s1" });
    host.removeSeries.mockRejectedValue(new Error("找不到这个子分类。"));
    fireEvent.click(screen.getByRole("button", { name: "移除子分类" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "确认移除子分类" })));
    expect(screen.getByRole("alert").textContent).toBe("找不到这个子分类。");
    expect(actions.setFilters).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });
});
