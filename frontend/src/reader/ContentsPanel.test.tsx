import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";

import type { ContentsEntry, LoadedBook } from "../books/types";
import { LanguageProvider } from "../i18n/LanguageContext";
import { ContentsPanel } from "./ContentsPanel";

beforeAll(() => {
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
});
afterAll(() => vi.unstubAllGlobals());
afterEach(cleanup);

const entry = (title: string, target: number | null, children: ContentsEntry[] = []): ContentsEntry => ({ title, target, children });

// A PDF of 30 pages: two parts, the second with chapters and a broken entry.
const outline = [
  entry("Preface", 1),
  entry("Part One", 3, [entry("Chapter 1", 3), entry("Chapter 2", 8)]),
  entry("Part Two", 15, [entry("Chapter 3", 15), entry("Missing", null), entry("Chapter 4", 22)]),
];

function work(contents?: () => Promise<ContentsEntry[]>): LoadedBook {
  return { kind: "image", total: 30, pages: [], cleanup: () => {}, ...(contents && { contents }) };
}

async function renderPanel(contents: (() => Promise<ContentsEntry[]>) | undefined, position = 1) {
  const onJump = vi.fn();
  const loaded = work(contents);
  const view = render(
    <LanguageProvider>
      <ContentsPanel loaded={loaded} position={position} pageWork onJump={onJump} />
    </LanguageProvider>,
  );
  await act(async () => {});
  const rerender = async (at: number) => {
    view.rerender(
      <LanguageProvider>
        <ContentsPanel loaded={loaded} position={at} pageWork onJump={onJump} />
      </LanguageProvider>,
    );
    await act(async () => {});
  };
  return { onJump, rerender };
}

const rows = () => screen.queryAllByRole("treeitem");
const titles = () => rows().map((row) => row.querySelector(".reader-contents-title")?.textContent);
const currentTitle = () => screen.queryByRole("treeitem", { current: "location" })?.querySelector(".reader-contents-title")?.textContent;
const activeTitle = () => {
  const id = screen.getByRole("tree").getAttribute("aria-activedescendant");
  return id ? document.getElementById(id)?.querySelector(".reader-contents-title")?.textContent : undefined;
};
const press = (key: string) => act(async () => void fireEvent.keyDown(screen.getByRole("tree"), { key }));

describe("the contents panel", () => {
  it("marks the entry that holds the position, and follows the reader", async () => {
    const { rerender } = await renderPanel(async () => outline, 10);
    expect(currentTitle()).toBe("Chapter 2");
    await rerender(22);
    expect(currentTitle()).toBe("Chapter 4");
    await rerender(15);
    // Of entries on the same page, the first: the top of the page.
    expect(currentTitle()).toBe("Part Two");
    await rerender(1);
    expect(currentTitle()).toBe("Preface");
  });

  it("moves with the arrows and jumps with Enter, leaving the reader's keys alone", async () => {
    const { onJump } = await renderPanel(async () => outline, 10);
    expect(activeTitle()).toBe("Chapter 2");
    await press("ArrowDown");
    expect(activeTitle()).toBe("Part Two");
    await press("ArrowLeft");
    expect(titles()).toEqual(["Preface", "Part One", "Chapter 1", "Chapter 2", "Part Two"]);
    await press("ArrowRight");
    await press("ArrowRight");
    expect(activeTitle()).toBe("Chapter 3");
    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    await act(async () => void screen.getByRole("tree").dispatchEvent(enter));
    expect(enter.defaultPrevented).toBe(true);
    expect(onJump).toHaveBeenLastCalledWith(15, undefined);
    await press("ArrowDown");
    await press("Enter");
    expect(onJump).toHaveBeenCalledTimes(1);
    await press("End");
    await press("Enter");
    expect(onJump).toHaveBeenLastCalledWith(22, undefined);
  });

  it("lists an entry that leads nowhere as disabled, and a click jumps to the others", async () => {
    const { onJump } = await renderPanel(async () => outline);
    const missing = screen.getByRole("treeitem", { name: /Missing/ });
    expect(missing.getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(missing);
    expect(onJump).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("treeitem", { name: /Chapter 4/ }));
    expect(onJump).toHaveBeenCalledWith(22, undefined);
  });

  it("marks a collapsed entry that holds the current one", async () => {
    await renderPanel(async () => outline, 9);
    fireEvent.click(screen.getByRole("treeitem", { name: /Part One/ }).querySelector(".reader-contents-toggle")!);
    expect(titles()).not.toContain("Chapter 2");
    expect(currentTitle()).toBe("Part One");
  });

  it("makes only the rows in view of 10,000 entries, the current one among them", async () => {
    const many = Array.from({ length: 10_000 }, (_, n) => entry(`Entry ${n + 1}`, n + 1));
    await renderPanel(async () => many, 7_000);
    expect(rows().length).toBeLessThan(60);
    expect(currentTitle()).toBe("Entry 7000");
    expect(screen.getByRole("treeitem", { current: "location" }).getAttribute("aria-posinset")).toBe("7000");
  });

  it.each<[string, (() => Promise<ContentsEntry[]>) | undefined, string]>([
    ["a comic", undefined, "这部作品没有自带目录。"],
    ["a PDF without an outline", async () => [], "这部作品没有自带目录。"],
    ["a failed read", () => Promise.reject(new Error("网络中断")), "目录读取失败：网络中断"],
  ])("tells when %s has no contents", async (_case, contents, text) => {
    await renderPanel(contents);
    expect(screen.getByText(text)).toBeTruthy();
  });
});
