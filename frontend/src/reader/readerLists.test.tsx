// The reader's lists of places: the sidebar's contents and bookmarks, and the search's matches.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import type { ContentsEntry, LoadedBook, LoadedText } from "../books/types";
import type { BookSummary } from "../bridge/types";
import { LanguageProvider } from "../i18n/LanguageContext";
import { ToastProvider } from "../ui/toast";
import { ReaderView } from "./ReaderView";

const { host, loadBook } = vi.hoisted(() => ({
  host: {
    detail: vi.fn(),
    update: vi.fn(),
    readerPreferences: vi.fn(),
    setReaderPreferences: vi.fn(),
    annotations: vi.fn(async () => []),
    fullscreen: vi.fn(),
    fullscreenState: vi.fn(),
    onFullscreenChange: vi.fn(() => () => {}),
  },
  loadBook: vi.fn(),
}));

vi.mock("../bridge/reader", () => ({ reader: host }));
vi.mock("../books/loadBook", () => ({ loadBook }));
vi.mock("../books/covers", () => ({ requestCover: vi.fn(async () => undefined) }));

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

const book: BookSummary = {
  id: "work-1",
  title: "海风",
  author: "本地导入",
  format: "EPUB",
  category: "书籍",
  seriesId: null,
  seriesName: "",
  cover: "data:image/png;base64,AAAA",
  total: 3,
  page: 1,
  progress: 0,
  favorite: false,
  bookmarks: [],
  addedAt: "2024-01-01T00:00:00Z",
  size: 1,
};

beforeEach(() => {
  host.fullscreenState.mockResolvedValue(false);
  host.fullscreen.mockResolvedValue(false);
  host.readerPreferences.mockResolvedValue({ direction: "ltr", offset: "none", strip: false });
  host.update.mockImplementation(async (_id: string, changes: Partial<BookSummary>) => ({ ...book, ...changes }));
  Object.defineProperty(window, "innerWidth", { configurable: true, value: 1280 });
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

function textWork(chapters: string[], contents?: ContentsEntry[]): LoadedText {
  return {
    kind: "text",
    total: chapters.length,
    chapters: chapters.map((html, index) => ({ title: `第 ${index + 1} 章`, html })),
    ...(contents && { contents: async () => contents }),
    cleanup: () => {},
  };
}

async function settle() {
  for (let round = 0; round < 5; round++) await act(async () => {});
}

async function openReader(loaded: LoadedBook) {
  host.detail.mockResolvedValue({ ...book, url: "vellora://work", total: loaded.total });
  loadBook.mockResolvedValue(loaded);
  render(
    <LanguageProvider>
      <ToastProvider aboveReader>
        <ReaderView book={book} settings={{ theme: "paper", fontSize: 18 }} onClose={() => {}} onUpdate={() => {}} />
      </ToastProvider>
    </LanguageProvider>,
  );
  await settle();
}

async function click(element: Element) {
  await act(async () => void fireEvent.click(element));
  await settle();
}

async function press(key: string, target: Element = document.activeElement ?? document.body) {
  await act(async () => void fireEvent.keyDown(target, { key }));
  await settle();
}

const pageField = () => (screen.getByRole("textbox", { name: "当前页码" }) as HTMLInputElement).value;
const toast = () => screen.queryByRole("status")?.querySelector("span")?.textContent ?? null;
const contentArea = () => document.querySelector(".reader-content") as HTMLElement;

// jsdom lays nothing out and has no ranges' rectangles: each range the chapter is scrolled to is
// handed to `seen` instead.
function watchScrolling(seen: (range: Range) => void) {
  Range.prototype.getBoundingClientRect = function (this: Range) {
    seen(this);
    return new DOMRect(0, 0, 10, 10);
  };
}
afterEach(() => {
  delete (Range.prototype as Partial<Range>).getBoundingClientRect;
});

describe("the sidebar", () => {
  const contents: ContentsEntry[] = [
    { title: "出发", target: 1, children: [] },
    { title: "灯塔", target: 2, children: [{ title: "夜里", target: 2, place: { id: "night" }, children: [] }] },
    { title: "归来", target: 3, children: [] },
  ];
  const chapters = ["<p>一</p>", `<p>灯塔</p>${"<p>…</p>".repeat(20)}<p id="night">夜里</p>`, "<p>三</p>"];

  it("opens on the tab of the toolbar's button, keeps the tab chosen in it, and closes on Escape", async () => {
    await openReader(textWork(chapters, contents));
    await click(screen.getByRole("button", { name: "目录" }));
    const sidebar = screen.getByRole("complementary", { name: "目录" });
    expect(within(sidebar).getByRole("tab", { name: "目录" }).getAttribute("aria-selected")).toBe("true");
    expect(within(sidebar).getAllByRole("treeitem").map((row) => row.textContent)).toEqual(["出发", "灯塔", "夜里", "归来"]);

    await click(within(sidebar).getByRole("tab", { name: "书签" }));
    expect(screen.getByRole("complementary", { name: "书签" })).toBe(sidebar);
    expect(screen.getByRole("button", { name: "书签" }).getAttribute("aria-pressed")).toBe("true");
    await click(screen.getByRole("button", { name: "收起侧栏" }));
    expect(screen.queryByRole("complementary")).toBeNull();

    await click(screen.getByRole("button", { name: "目录" }));
    await press("Escape");
    expect(screen.queryByRole("complementary")).toBeNull();
  });

  it("jumps to an entry with Enter and scrolls its chapter to the entry's element", async () => {
    await openReader(textWork(chapters, contents));
    await click(screen.getByRole("button", { name: "目录" }));
    const tree = screen.getByRole("tree", { name: "目录" });
    const scrolledTo: Element[] = [];
    watchScrolling((range) => scrolledTo.push(range.startContainer.childNodes[range.startOffset] as Element));
    tree.focus();
    await press("ArrowDown", tree);
    await press("ArrowDown", tree);
    await press("Enter", tree);
    expect(pageField()).toBe("2");
    expect(new Set(scrolledTo.map((element) => element.id))).toEqual(new Set(["night"]));
    expect(within(tree).getByRole("treeitem", { current: "location" }).textContent).toBe("夜里");
  });
});

describe("the list of matches", () => {
  async function search(query: string) {
    if (!screen.queryByRole("search")) await click(screen.getByRole("button", { name: "查找" }));
    await act(async () => void fireEvent.change(screen.getByRole("searchbox"), { target: { value: query } }));
    await click(screen.getByRole("button", { name: "查找下一处" }));
  }
  const results = () => screen.queryByRole("list", { name: "查找结果" });
  const rows = () => within(results()!).getAllByRole("button");

  it("lists every match in reading order with its snippet, goes to one when clicked, and Enter still goes to the next", async () => {
    await openReader(textWork(["<p>鲸鱼在第一章。</p>", "<p>没有。</p>", "<p>第三章：⻥和鲸⻥，还有鲸鱼。</p>"]));
    await search("鲸鱼");
    expect(toast()).toBe("在第 3 章找到「鲸鱼」");
    expect(rows().map((row) => [row.querySelector(".reader-search-where")?.textContent, row.querySelector("mark")?.textContent])).toEqual([
      ["第 1 章", "鲸鱼"],
      ["第 3 章", "鲸⻥"],
      ["第 3 章", "鲸鱼"],
    ]);
    expect(rows()[1]!.querySelector(".reader-search-snippet")!.textContent).toBe("第三章：⻥和鲸⻥，还有鲸鱼。");
    expect(screen.getByText("找到 3 处")).toBeTruthy();

    await click(rows()[0]!);
    expect(pageField()).toBe("1");
    expect(rows()[0]!.getAttribute("aria-current")).toBe("location");
    await click(screen.getByRole("button", { name: "查找下一处" }));
    expect(pageField()).toBe("3");
  });

  it("lists at most 500 matches", async () => {
    await openReader(textWork([`<p>${"海".repeat(400)}</p>`, `<p>${"海".repeat(400)}</p>`]));
    await search("海");
    expect(rows()).toHaveLength(500);
    expect(screen.getByText("只列出前 500 处")).toBeTruthy();
  });

  it("forgets the list when the search bar closes", async () => {
    await openReader(textWork(["<p>海</p>"]));
    await search("海");
    expect(results()).not.toBeNull();
    await click(screen.getByRole("button", { name: "关闭查找" }));
    await click(screen.getByRole("button", { name: "查找" }));
    expect(results()).toBeNull();
  });

  it("scrolls a chapter to the match clicked", async () => {
    await openReader(textWork(["<p>开头</p>", `${"<p>…</p>".repeat(30)}<p>远处的<b>鲸鱼</b>。</p>`]));
    await search("鲸鱼");
    const started: string[] = [];
    watchScrolling((range) => started.push(range.toString()));
    contentArea().scrollTop = 0;
    await click(rows()[0]!);
    expect(started[0]).toBe("鲸鱼");
  });
});
