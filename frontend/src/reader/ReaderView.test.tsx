import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { PDFDocumentProxy } from "pdfjs-dist";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import type { LoadedBook, LoadedImages, LoadedPdf, LoadedText } from "../books/types";
import type { BookDetail, BookSummary, Entry, TranslationState, TranslationTask } from "../bridge/types";
import { LanguageProvider } from "../i18n/LanguageContext";
import { ToastProvider } from "../ui/toast";
import ReaderLayer from "./ReaderLayer";
import { ReaderView } from "./ReaderView";
import { stubModalDialogs } from "../ui/modalTesting";

const { host, loadBook, requestCover } = vi.hoisted(() => {
  const fullscreenListeners = new Set<(on: boolean) => void>();
  return {
    host: {
      detail: vi.fn(),
      update: vi.fn(),
      readerPreferences: vi.fn(),
      setReaderPreferences: vi.fn(),
      annotations: vi.fn(async () => []),
      translationStatus: vi.fn(),
      translationDownload: vi.fn(),
      fullscreen: vi.fn(),
      fullscreenState: vi.fn(),
      fullscreenListeners,
      onFullscreenChange: vi.fn((listener: (on: boolean) => void) => {
        fullscreenListeners.add(listener);
        return () => fullscreenListeners.delete(listener);
      }),
    },
    loadBook: vi.fn(),
    requestCover: vi.fn(),
  };
});

vi.mock("../bridge/reader", () => ({ reader: host }));
vi.mock("../books/loadBook", () => ({ loadBook }));
vi.mock("../books/covers", () => ({ requestCover }));

stubModalDialogs();
// jsdom has no size observer, no scrolling into view and no canvas drawing.
const { getContext } = HTMLCanvasElement.prototype;
beforeAll(() => {
  Element.prototype.scrollIntoView = () => {};
  HTMLCanvasElement.prototype.getContext = (() => ({ drawImage: () => {} })) as never;
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
});
afterAll(() => {
  HTMLCanvasElement.prototype.getContext = getContext;
  vi.unstubAllGlobals();
});

function summary(changes: Partial<BookSummary> = {}): BookSummary {
  return {
    id: "work-1",
    title: "海风",
    author: "本地导入",
    format: "画册",
    category: "杂志",
    seriesId: null,
    seriesName: "",
    cover: "data:image/png;base64,AAAA",
    total: 6,
    page: 1,
    progress: 0,
    favorite: false,
    bookmarks: [],
    addedAt: "2024-01-01T00:00:00Z",
    size: 1,
    ...changes,
  };
}

function imageWork(total: number, entriesOf: (page: number) => Entry[] = () => []): LoadedImages {
  const pages = Array.from({ length: total }, (_, index) => ({
    url: `blob:page-${index + 1}`,
    number: index + 1,
    entries: entriesOf(index + 1),
  }));
  return { kind: "image", total, pages, cleanup: vi.fn() };
}

function textWork(chapters: string[]): LoadedText {
  const made = chapters.map((html, index) => ({ title: `第 ${index + 1} 节`, html }));
  return { kind: "text", total: made.length, chapters: made, cleanup: vi.fn() };
}

// A PDF whose pages draw at once and hold the given text, in one text item or, as PDF.js often
// gives it, in several.
function pdfWork(texts: (string | string[])[], getTextContent?: () => Promise<unknown>): LoadedPdf {
  const items = (number: number) => [texts[number - 1] ?? ""].flat().map((str) => ({ str }));
  const page = (number: number) => ({
    getViewport: ({ scale }: { scale: number }) => ({ width: 600 * scale, height: 800 * scale }),
    render: () => ({ promise: Promise.resolve(), cancel: () => {} }),
    getTextContent: getTextContent ?? (async () => ({ items: items(number) })),
  });
  const pdf = { numPages: texts.length, getPage: async (number: number) => page(number) };
  return { kind: "pdf", total: texts.length, pdf: pdf as unknown as PDFDocumentProxy, cleanup: vi.fn() };
}

interface Opening {
  book?: BookSummary;
  loaded: LoadedBook;
  // What loadBook answers, when not the loaded work at once.
  loading?: Promise<LoadedBook>;
  detail?: Partial<BookDetail>;
  openTranslation?: boolean;
}

// The host keeps one record and answers every update with it, as the library does.
function hostRecord(book: BookSummary) {
  let current = book;
  host.update.mockImplementation(async (_id: string, changes: Partial<BookSummary>) => {
    current = { ...current, ...changes };
    return current;
  });
}

function prepareHost({ book = summary(), loaded, loading, detail = {} }: Opening) {
  const pages = loaded.kind === "image" ? loaded.pages : undefined;
  host.detail.mockResolvedValue({ ...book, url: "vellora://work", pages, ...detail });
  loadBook.mockReturnValue(loading ?? Promise.resolve(loaded));
  hostRecord(book);
}

function renderReader(opening: Opening) {
  const { book = summary(), openTranslation } = opening;
  prepareHost(opening);
  const onClose = vi.fn();
  const onUpdate = vi.fn();
  const view = render(
    <LanguageProvider>
      <ToastProvider aboveReader>
        <ReaderView
          book={book}
          settings={{ theme: "paper", fontSize: 18 }}
          onClose={onClose}
          onUpdate={onUpdate}
          openTranslation={openTranslation}
        />
      </ToastProvider>
    </LanguageProvider>,
  );
  return { onClose, onUpdate, view };
}

async function openReader(opening: Opening) {
  const opened = renderReader(opening);
  await settle();
  return opened;
}

// Lets every pending host answer arrive.
async function settle() {
  for (let round = 0; round < 5; round++) await act(async () => {});
}

const pageField = () => screen.getByRole("textbox", { name: "当前页码" }) as HTMLInputElement;
const shownPages = () => screen.queryAllByRole("img").map((image) => image.getAttribute("alt"));
const toast = () => screen.queryByRole("status")?.querySelector("span")?.textContent ?? null;
const savedPages = () =>
  host.update.mock.calls.filter(([, changes]) => "page" in changes).map(([, changes]) => changes.page);

async function press(key: string, init: KeyboardEventInit = {}) {
  await act(async () => {
    fireEvent.keyDown(document.activeElement ?? document.body, { key, ...init });
  });
  await settle();
}

async function click(element: HTMLElement) {
  await act(async () => {
    fireEvent.click(element);
  });
  await settle();
}

async function typeInto(field: HTMLElement, value: string) {
  await act(async () => {
    field.focus();
    fireEvent.change(field, { target: { value } });
  });
}

beforeEach(() => {
  host.fullscreenState.mockResolvedValue(false);
  host.fullscreen.mockResolvedValue(false);
  requestCover.mockResolvedValue(undefined);
  host.readerPreferences.mockResolvedValue({ direction: "ltr", offset: "none", strip: false });
  host.setReaderPreferences.mockImplementation(async (_id: string, changes: object) => ({
    direction: "ltr",
    offset: "none",
    strip: false,
    ...changes,
  }));
  Object.defineProperty(window, "innerWidth", { configurable: true, value: 1280 });
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  host.fullscreenListeners.clear();
  localStorage.clear();
});

describe("opening a work", () => {
  it("shows a stored page beyond the end as the last page and saves that page at once", async () => {
    const { onUpdate } = await openReader({ book: summary({ page: 40 }), loaded: imageWork(30), detail: { page: 40 } });
    expect(pageField().value).toBe("30");
    expect(shownPages()).toEqual(["第 30 页"]);
    expect(host.update).toHaveBeenCalledTimes(1);
    expect(host.update).toHaveBeenCalledWith("work-1", { total: 30, page: 30 });
    expect(onUpdate).toHaveBeenCalledWith(expect.objectContaining({ page: 30 }));
  });

  it("asks for the full-screen flag and the detail, and loads with the reader's translator", async () => {
    await openReader({ loaded: imageWork(3) });
    expect(host.fullscreenState).toHaveBeenCalledTimes(1);
    expect(host.onFullscreenChange).toHaveBeenCalledTimes(1);
    expect(host.detail).toHaveBeenCalledWith("work-1");
    expect(loadBook).toHaveBeenCalledWith(expect.objectContaining({ url: "vellora://work" }), {
      t: expect.any(Function),
    });
  });

  it("asks for a cover when the work has none and hands the new record to the shell", async () => {
    const loaded = imageWork(3);
    const covered = summary({ cover: "data:image/png;base64,BBBB" });
    requestCover.mockResolvedValue(covered);
    const { onUpdate } = await openReader({ book: summary({ cover: null }), loaded, detail: { cover: null } });
    expect(requestCover).toHaveBeenCalledWith("work-1", loaded, expect.objectContaining({ id: "work-1" }));
    expect(onUpdate).toHaveBeenCalledWith(covered);
  });

  const missingFile = "找不到本地文件。请检查文件是否被移动，或重新导入。";
  it.each([
    [new Error(missingFile), missingFile],
    [new Error(""), "文件暂时无法读取。"],
  ])("shows why the work cannot be opened (%o) and leads back to the library", async (failure, shown) => {
    const { onClose } = await openReader({ loaded: imageWork(1), loading: Promise.reject(failure) });
    const alert = screen.getByRole("alert");
    expect(within(alert).getByRole("heading").textContent).toBe("这本作品暂时无法打开");
    expect(alert.textContent).toContain(shown);
    await click(within(alert).getByRole("button", { name: "返回书库" }));
    expect(host.fullscreen).toHaveBeenCalledWith(false);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(host.update).not.toHaveBeenCalled();
  });

  it("shows the loading line and a dash for the total until the work is loaded", () => {
    loadBook.mockReturnValue(new Promise(() => {}));
    host.detail.mockResolvedValue({ ...summary(), url: "" });
    const settings = { theme: "paper", fontSize: 18 };
    render(<ReaderView book={summary()} settings={settings} onClose={() => {}} onUpdate={() => {}} />);
    expect(screen.getByText("正在翻开你的作品…")).toBeTruthy();
    expect(screen.getByText("/ — 页")).toBeTruthy();
    expect((screen.getByRole("button", { name: "下一页" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("releasing the loaded work", () => {
  it("releases it once when the reader closes", async () => {
    const loaded = imageWork(2);
    const { view } = await openReader({ loaded });
    view.unmount();
    expect(loaded.cleanup).toHaveBeenCalledTimes(1);
  });

  it("releases a work that arrives after the reader closed, once, and drops it", async () => {
    const loaded = imageWork(2);
    let finish: (book: LoadedBook) => void = () => {};
    const loading = new Promise<LoadedBook>((resolve) => (finish = resolve));
    const { view, onUpdate } = await openReader({ loaded, loading });
    view.unmount();
    await act(async () => finish(loaded));
    await settle();
    expect(loaded.cleanup).toHaveBeenCalledTimes(1);
    expect(host.update).not.toHaveBeenCalled();
    expect(onUpdate).not.toHaveBeenCalled();
    expect(requestCover).not.toHaveBeenCalled();
  });

  it("releases the open work and opens another one handed over, but not for a newer record of the same", async () => {
    const first = imageWork(2);
    const second = imageWork(3);
    const layer = (book: BookSummary) => (
      <ReaderLayer book={book} settings={{ theme: "paper", fontSize: 18 }} onClose={() => {}} onUpdate={() => {}} />
    );
    prepareHost({ loaded: first });
    const view = render(layer(summary()));
    await settle();
    view.rerender(layer(summary({ favorite: true })));
    await settle();
    expect(first.cleanup).not.toHaveBeenCalled();
    expect(host.detail).toHaveBeenCalledTimes(1);

    loadBook.mockResolvedValue(second);
    view.rerender(layer(summary({ id: "work-2" })));
    await settle();
    expect(first.cleanup).toHaveBeenCalledTimes(1);
    expect(host.detail).toHaveBeenLastCalledWith("work-2");
    expect(screen.getByText("/ 3 页")).toBeTruthy();
  });
});

describe("turning pages", () => {
  it("saves every turn with one call, without batching", async () => {
    await openReader({ loaded: imageWork(6) });
    await press("ArrowRight");
    await press(" ");
    await press("PageDown");
    await press("PageUp");
    await press("ArrowLeft");
    expect(savedPages()).toEqual([1, 2, 3, 4, 3, 2]);
    expect(pageField().value).toBe("2");
  });

  it("goes from the last-but-one page to the last page alone in two-page mode", async () => {
    await openReader({ book: summary({ page: 4 }), loaded: imageWork(6), detail: { page: 4 } });
    await click(screen.getByRole("button", { name: "单页" }));
    expect(screen.getByRole("button", { name: "双页" })).toBeTruthy();
    expect(shownPages()).toEqual(["第 4 页", "第 5 页"]);
    await click(screen.getByRole("button", { name: "下一页" }));
    expect(shownPages()).toEqual(["第 6 页"]);
    await click(screen.getByRole("button", { name: "上一页" }));
    expect(shownPages()).toEqual(["第 4 页", "第 5 页"]);
    expect(savedPages()).toEqual([4, 6, 4]);
  });

  it("disables previous on the first page and next on the last", async () => {
    await openReader({ loaded: imageWork(2) });
    const previous = screen.getByRole("button", { name: "上一页" }) as HTMLButtonElement;
    const next = screen.getByRole("button", { name: "下一页" }) as HTMLButtonElement;
    expect([previous.disabled, next.disabled]).toEqual([true, false]);
    await click(next);
    expect([previous.disabled, next.disabled]).toEqual([false, true]);
  });

  it("keeps the page when saving fails, with a toast", async () => {
    await openReader({ loaded: imageWork(6) });
    host.update.mockRejectedValueOnce(new Error("资料库暂时无法写入。"));
    await press("ArrowRight");
    expect(toast()).toBe("阅读记录未保存：资料库暂时无法写入。");
    expect(pageField().value).toBe("2");
    expect(shownPages()).toEqual(["第 2 页"]);
  });
});

describe("the page field", () => {
  it("takes digits only, goes to the typed page on Enter and clamps to the total", async () => {
    await openReader({ book: summary({ page: 3 }), loaded: imageWork(30), detail: { page: 3 } });
    await typeInto(pageField(), "12a");
    expect(pageField().value).toBe("12");
    await press("Enter");
    expect(shownPages()).toEqual(["第 12 页"]);

    await typeInto(pageField(), "9999");
    await press("Enter");
    expect(pageField().value).toBe("30");
    expect(shownPages()).toEqual(["第 30 页"]);
    expect(savedPages()).toEqual([3, 12, 30]);
  });

  it.each([[""], ["0"]])("stays on the current page for %j and shows its number again", async (typed) => {
    await openReader({ book: summary({ page: 3 }), loaded: imageWork(30), detail: { page: 3 } });
    await typeInto(pageField(), typed);
    await press("Enter");
    expect(pageField().value).toBe("3");
    expect(savedPages()).toEqual([3]);
  });

  it("goes to the typed page when the field is left and then shows the clamped number", async () => {
    await openReader({ loaded: imageWork(8) });
    await typeInto(pageField(), "80");
    await act(async () => fireEvent.blur(pageField()));
    await settle();
    expect(pageField().value).toBe("8");
    expect(savedPages()).toEqual([1, 8]);
  });
});

describe("the keyboard", () => {
  const entry = (text: string): Entry => ({
    original: text,
    translated: `译：${text}`,
    regions: [{ x: 0.1, y: 0.1, width: 0.2, height: 0.1 }],
  });

  it("closes the bubble, search bar, study panel and bookmarks in turn, then full screen, then leaves", async () => {
    host.fullscreenState.mockResolvedValue(true);
    const { onClose } = await openReader({ loaded: imageWork(3, () => [entry("wave")]) });
    await click(screen.getByRole("button", { name: "书签" }));
    await click(screen.getByRole("button", { name: "查找" }));
    await click(screen.getByRole("button", { name: "本页译文" }));
    await click(screen.getByRole("button", { name: "查看第 1 页区域 1 译文" }));
    const bubble = () => screen.queryByRole("dialog", { name: "区域译文" });
    const study = () => screen.queryByRole("complementary", { name: "本页原文与译文" });
    const search = () => screen.queryByRole("search");
    const sidebar = () => screen.queryByRole("complementary", { name: "书签" });
    expect([bubble(), search(), study(), sidebar()].every(Boolean)).toBe(true);

    await press("Escape");
    expect(bubble()).toBeNull();
    expect(study()).not.toBeNull();
    await press("Escape");
    expect(search()).toBeNull();
    await press("Escape");
    expect(study()).toBeNull();
    expect(sidebar()).not.toBeNull();
    await press("Escape");
    expect(sidebar()).toBeNull();
    expect(host.fullscreen).not.toHaveBeenCalled();

    await press("Escape");
    expect(host.fullscreen).toHaveBeenLastCalledWith(false);
    expect(onClose).not.toHaveBeenCalled();
    await press("Escape");
    expect(host.fullscreen).toHaveBeenCalledTimes(2);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  // A failed add leaves the page unmarked, so only the key repeat keeps a held B from retrying.
  it("tries one bookmark per press of B, not per key repeat", async () => {
    await openReader({ loaded: imageWork(3) });
    host.update.mockRejectedValue(new Error("资料库暂时无法写入。"));
    await press("b");
    await press("b", { repeat: true });
    await press("B", { repeat: true });
    const marks = () => host.update.mock.calls.filter(([, changes]) => "bookmarks" in changes);
    expect(marks()).toEqual([["work-1", { bookmarks: [1] }]]);
    expect(toast()).toBe("资料库暂时无法写入。");
    await press("B");
    expect(marks()).toHaveLength(2);
  });

  it("leaves page keys and letters to text fields", async () => {
    await openReader({ loaded: imageWork(3) });
    await click(screen.getByRole("button", { name: "查找" }));
    const search = screen.getByRole("searchbox", { name: "搜索作品文字" });
    expect(document.activeElement).toBe(search);
    for (const key of ["ArrowRight", " ", "b", "f"]) await press(key);
    expect(savedPages()).toEqual([1]);
    expect(host.fullscreen).not.toHaveBeenCalled();
    expect(host.update).toHaveBeenCalledTimes(1);
  });

  it("leaves the arrows to a focused button, but F and B still work", async () => {
    host.fullscreen.mockResolvedValue(true);
    await openReader({ loaded: imageWork(3) });
    const button = screen.getByRole("button", { name: "书签" });
    button.focus();
    await press("ArrowRight");
    await press(" ");
    expect(savedPages()).toEqual([1]);
    await press("b");
    expect(host.update).toHaveBeenLastCalledWith("work-1", { bookmarks: [1] });
    await press("F");
    expect(host.fullscreen).toHaveBeenCalledWith();
    expect(document.activeElement).not.toBe(button);
  });

  it("ignores every key while a modal dialog is open", async () => {
    host.translationStatus.mockResolvedValue(signedIn([]));
    const { onClose } = await openReader({ loaded: imageWork(3), openTranslation: true });
    expect(screen.getByRole("dialog", { name: "翻译作品" })).toBeTruthy();
    (document.activeElement as HTMLElement | null)?.blur();
    for (const key of ["ArrowRight", "b", "f"]) await press(key);
    expect(savedPages()).toEqual([1]);
    expect(host.update).toHaveBeenCalledTimes(1);
    expect(host.fullscreen).not.toHaveBeenCalled();
    await press("Escape");
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("full screen", () => {
  it("follows the host's event and slides the chromes in near the edges", async () => {
    await openReader({ loaded: imageWork(3) });
    const view = screen.getByRole("region", { name: "海风" });
    await act(async () => host.fullscreenListeners.forEach((listener) => listener(true)));
    expect(view.classList.contains("fullscreen")).toBe(true);
    expect(screen.getByRole("button", { name: "退出全屏" })).toBeTruthy();

    vi.spyOn(view, "getBoundingClientRect").mockReturnValue(DOMRect.fromRect({ x: 0, y: 0, width: 1000, height: 800 }));
    const top = view.querySelector(".reader-top-chrome")!;
    const bottom = view.querySelector(".reader-bottom-bar")!;
    const shown = () => [top.classList.contains("shown"), bottom.classList.contains("shown")];
    const moveTo = (clientY: number) => act(async () => fireEvent.mouseMove(view, { clientY }));
    expect(shown()).toEqual([false, false]);
    await moveTo(20);
    expect(shown()).toEqual([true, false]);
    // jsdom measures no chrome: the top one counts as 116 pixels high, the bottom one 60.
    await moveTo(140);
    expect(shown()).toEqual([true, false]);
    await moveTo(141);
    expect(shown()).toEqual([false, false]);
    await moveTo(780);
    expect(shown()).toEqual([false, true]);
    await moveTo(716);
    expect(shown()).toEqual([false, true]);
    await moveTo(715);
    expect(shown()).toEqual([false, false]);
    await press("Tab");
    expect(shown()).toEqual([true, true]);

    await act(async () => host.fullscreenListeners.forEach((listener) => listener(false)));
    expect(view.classList.contains("fullscreen")).toBe(false);
    expect(shown()).toEqual([false, false]);
  });

  it("stops listening to the host's event when the reader closes", async () => {
    const { view } = await openReader({ loaded: imageWork(3) });
    expect(host.fullscreenListeners.size).toBe(1);
    view.unmount();
    expect(host.fullscreenListeners.size).toBe(0);
  });
});

describe("bookmarks", () => {
  async function openSidebar() {
    await click(screen.getByRole("button", { name: "书签" }));
    return screen.getByRole("complementary", { name: "书签" });
  }

  it("adds the position once, with a toast, and lists bookmarks in ascending order", async () => {
    await openReader({ book: summary({ page: 5, bookmarks: [9, 2] }), loaded: imageWork(10), detail: { page: 5 } });
    const sidebar = await openSidebar();
    await click(within(sidebar).getByRole("button", { name: "添加当前页书签" }));
    expect(host.update).toHaveBeenLastCalledWith("work-1", { bookmarks: [9, 2, 5] });
    expect(toast()).toBe("已添加书签，可在列表中按需重命名");
    await click(within(sidebar).getByRole("button", { name: "已添加当前页书签" }));
    expect(host.update).toHaveBeenCalledTimes(2);
    const rows = within(sidebar).getAllByRole("listitem");
    expect(rows.map((row) => row.querySelector(".reader-bookmark-name")?.textContent)).toEqual([
      "第 2 页",
      "第 5 页",
      "第 9 页",
    ]);
    expect(rows[1]?.getAttribute("aria-current")).toBe("location");
  });

  it("runs one add at a time", async () => {
    await openReader({ loaded: imageWork(3) });
    host.update.mockReturnValueOnce(new Promise(() => {}));
    const sidebar = await openSidebar();
    await click(within(sidebar).getByRole("button", { name: "添加当前页书签" }));
    await press("b");
    await click(within(sidebar).getByRole("button", { name: "添加当前页书签" }));
    expect(host.update.mock.calls.filter(([, changes]) => "bookmarks" in changes)).toHaveLength(1);
  });

  it("shows the empty list and a failed add", async () => {
    await openReader({ loaded: imageWork(3) });
    const sidebar = await openSidebar();
    expect(sidebar.textContent).toContain("还没有书签。");
    expect(sidebar.textContent).toContain("点击上方按钮或按 B，记住这一页。");
    host.update.mockRejectedValueOnce(new Error(""));
    await click(within(sidebar).getByRole("button", { name: "添加当前页书签" }));
    expect(toast()).toBe("书签未保存，请重试。");
    expect(sidebar.textContent).toContain("还没有书签。");
  });

  it("jumps to a bookmark and deletes one", async () => {
    const loaded = textWork(["<p>一</p>", "<p>二</p>", "<p>三</p>"]);
    await openReader({ book: summary({ format: "EPUB", bookmarks: [3] }), loaded });
    const sidebar = await openSidebar();
    await click(within(sidebar).getByTitle("跳转到书签 第 3 章"));
    expect(pageField().value).toBe("3");
    await click(within(sidebar).getByRole("button", { name: "删除书签 第 3 章" }));
    expect(host.update).toHaveBeenLastCalledWith("work-1", { bookmarks: [] });
    expect(sidebar.textContent).toContain("还没有书签。");
  });

  it("renames a bookmark with a trimmed name of at most 80 characters", async () => {
    await openReader({ book: summary({ bookmarks: [1], bookmarkNames: { "1": "序" } }), loaded: imageWork(3) });
    const sidebar = await openSidebar();
    await click(within(sidebar).getByRole("button", { name: "重命名书签 序" }));
    const dialog = screen.getByRole("dialog", { name: "重命名书签" });
    const field = within(dialog).getByRole("textbox", { name: "书签名称" }) as HTMLInputElement;
    const save = within(dialog).getByRole("button", { name: "保存书签" }) as HTMLButtonElement;
    expect(dialog.textContent).toContain("第 1 页");
    expect(document.activeElement).toBe(field);
    expect([field.value, field.selectionStart, field.selectionEnd]).toEqual(["序", 0, 1]);

    await typeInto(field, "   ");
    expect(save.disabled).toBe(true);
    await typeInto(field, "长".repeat(81));
    expect(field.value).toHaveLength(80);

    await typeInto(field, "  开篇  ");
    await click(save);
    expect(host.update).toHaveBeenLastCalledWith("work-1", { bookmarks: [1], bookmarkNames: { "1": "开篇" } });
    expect(screen.queryByRole("dialog", { name: "重命名书签" })).toBeNull();
    expect(toast()).toBe("书签已保存");
    expect(within(sidebar).getByRole("button", { name: "重命名书签 开篇" })).toBeTruthy();
  });

  it("closes only the rename dialog on Escape", async () => {
    const { onClose } = await openReader({ book: summary({ bookmarks: [1] }), loaded: imageWork(3) });
    const sidebar = await openSidebar();
    await click(within(sidebar).getByRole("button", { name: "重命名书签 第 1 页" }));
    const dialog = screen.getByRole("dialog", { name: "重命名书签" });
    // In the web view the dialog has gone by the time the key reaches the window: React commits
    // the close between two listeners.
    const gone = () => dialog.removeAttribute("open");
    document.addEventListener("keydown", gone);
    await press("Escape");
    document.removeEventListener("keydown", gone);
    expect(screen.queryByRole("dialog", { name: "重命名书签" })).toBeNull();
    expect(screen.getByRole("complementary", { name: "书签" })).toBe(sidebar);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("keeps the rename dialog open with the error when saving fails", async () => {
    await openReader({ book: summary({ bookmarks: [1] }), loaded: imageWork(3) });
    const sidebar = await openSidebar();
    await click(within(sidebar).getByRole("button", { name: "重命名书签 第 1 页" }));
    const dialog = screen.getByRole("dialog", { name: "重命名书签" });
    host.update.mockRejectedValueOnce(new Error(""));
    await typeInto(within(dialog).getByRole("textbox"), "开篇");
    await click(within(dialog).getByRole("button", { name: "保存书签" }));
    expect(within(dialog).getByRole("alert").textContent).toBe("书签保存失败，请重试。");
    expect(screen.getByRole("dialog", { name: "重命名书签" })).toBe(dialog);
  });
});

describe("search", () => {
  const said = (text: string): Entry[] => [{ original: text, translated: "" }];

  async function search(query: string) {
    if (!screen.queryByRole("search")) await click(screen.getByRole("button", { name: "查找" }));
    await typeInto(screen.getByRole("searchbox"), query);
    await click(screen.getByRole("button", { name: "查找下一处" }));
  }

  it.each([
    ["after the position", [2, 6], 6],
    ["wrapping round", [2, 4], 2],
    ["on the current page last", [5], 5],
  ])("finds a match %s", async (_case, pages, found) => {
    const loaded = imageWork(6, (page) => said(pages.includes(page) ? "The Cat sat" : "nothing"));
    await openReader({ book: summary({ page: 5 }), loaded, detail: { page: 5 } });
    await search("cAT");
    expect(pageField().value).toBe(String(found));
    expect(toast()).toBe(`在第 ${found} 页找到「cAT」`);
  });

  it("switches the translated regions back on for a match in an image work", async () => {
    const regions = [{ x: 0, y: 0, width: 0.5, height: 0.5 }];
    const loaded = imageWork(2, (page) => [{ original: page === 2 ? "moon" : "sun", translated: "", regions }]);
    await openReader({ loaded });
    await click(screen.getByRole("button", { name: "本页译文" }));
    await click(screen.getByRole("checkbox", { name: "点击正文显示译文悬浮框" }));
    expect(screen.queryByRole("button", { name: "查看第 1 页区域 1 译文" })).toBeNull();
    await search("moon");
    expect(screen.getByRole("button", { name: "查看第 2 页区域 1 译文" })).toBeTruthy();
  });

  it("finds chapters by their words, not by their markup", async () => {
    const loaded = textWork(["<p>Tom &amp; Jerry</p>", "<p>clas</p><p>sic</p>", "<p>classic</p>"]);
    await openReader({ book: summary({ format: "TXT" }), loaded });
    await search("classic");
    expect(toast()).toBe("在第 3 章找到「classic」");
    await search("& jerry");
    expect(toast()).toBe("在第 1 章找到「& jerry」");
    await search("amp");
    expect(toast()).toBe("没有找到匹配的文字。扫描版 PDF 需要先进行文字识别。");
  });

  it.each([
    ["a CBZ", imageWork(3), "没有找到匹配的原文或译文。图片中的文字需要已有识别数据。"],
    ["a PDF", pdfWork(["one", "two"]), "没有找到匹配的文字。扫描版 PDF 需要先进行文字识别。"],
  ])("tells when %s has no match", async (_case, loaded, text) => {
    await openReader({ book: summary({ format: loaded.kind === "pdf" ? "PDF" : "CBZ" }), loaded });
    await search("absent");
    expect(toast()).toBe(text);
    expect(savedPages()).toEqual([1]);
  });

  it("searches a PDF's page text and translations", async () => {
    const loaded = pdfWork(["alpha", "beta", "gamma"]);
    const translationPages = [{ number: 2, entries: [{ original: "", translated: "月光" }] }];
    await openReader({ book: summary({ format: "PDF" }), loaded, detail: { translationPages } });
    await search("GAMMA");
    expect(toast()).toBe("在第 3 页找到「GAMMA」");
    await search("月光");
    expect(toast()).toBe("在第 2 页找到「月光」");
  });

  // Fonts of PDFs printed from Chinese pages map 大 口 人 风 … to radicals (⼤ ⼝ ⼈ from the Kangxi
  // block, ⻛ from the supplement block) and give each its own text item.
  it.each([
    ["a Kangxi radical in its own item", "pdf", ["⼤", "海", "的"], "大海"],
    ["Kangxi radicals at both ends of a word", "pdf", ["⼈", "们"], "人们"],
    ["a word ending in a Kangxi radical", "pdf", ["港", "⼝"], "港口"],
    ["a supplement radical", "pdf", ["⻛", "吹"], "风吹"],
    ["a radical typed in the query", "pdf", ["星辰"], "星⾠"],
    ["kana split into items", "pdf", ["ひ", "らがな"], "ひらがな"],
    ["an empty item at a line end", "pdf", ["星", "", "辰"], "星辰"],
    ["full-width letters", "pdf", ["ＰＤＦ 文件"], "pdf"],
    ["a radical in a chapter", "text", "<p>⼀个⻛口</p>", "一个风口"],
    ["a radical in a translation", "image", "⻛⼒", "风力"],
  ])("finds words written with %s", async (_case, kind, second, query) => {
    const loaded =
      kind === "pdf"
        ? pdfWork(["其他", second as string[]])
        : kind === "text"
          ? textWork(["<p>其他</p>", second as string])
          : imageWork(2, (page) => said(page === 2 ? (second as string) : "其他"));
    const format = { pdf: "PDF", text: "TXT", image: "画册" }[kind]!;
    await openReader({ book: summary({ format }), loaded });
    await search(query);
    expect(toast()).toBe(kind === "text" ? `在第 2 章找到「${query}」` : `在第 2 页找到「${query}」`);
  });

  it("keeps words of separate items apart where their script spaces words", async () => {
    await openReader({ book: summary({ format: "PDF" }), loaded: pdfWork(["其他", ["sea", "side", "海"]]) });
    await search("seaside");
    expect(toast()).toBe("没有找到匹配的文字。扫描版 PDF 需要先进行文字识别。");
    await search("side 海");
    expect(toast()).toBe("在第 2 页找到「side 海」");
  });

  it("reports a failed search and stays on the page", async () => {
    const loaded = pdfWork(["alpha", "beta"], async () => {
      throw new Error("");
    });
    await openReader({ book: summary({ format: "PDF" }), loaded });
    await search("beta");
    expect(toast()).toBe("搜索未完成：请重试");
    expect(pageField().value).toBe("1");
  });

  it("does nothing for a blank query", async () => {
    await openReader({ loaded: imageWork(3) });
    await search("   ");
    expect(toast()).toBeNull();
  });
});

const account = { id: "u1", email: "reader@example.com", balance: 100 };
function signedIn(tasks: TranslationTask[]): TranslationState {
  return { account, tasks, pending: false };
}

describe("the translation dialog", () => {
  it("fetches a finished translation once, shows its regions with the study panel and closes", async () => {
    const finished: TranslationTask = {
      id: 7,
      book_id: "work-1",
      title: "海风",
      status: "succeeded",
      source_language: "ja",
      target_language: "zh-Hans",
      page_count: 2,
      completed_pages: 2,
      charged_points: 2,
      error: null,
      pause_reason: null,
      mode: "live",
      can_download: true,
    };
    host.translationStatus.mockResolvedValue(signedIn([finished]));
    const translated = summary({ title: "海风（译）" });
    host.translationDownload.mockResolvedValue({ state: signedIn([finished]), book: translated });
    const loaded = imageWork(2);
    const { onUpdate } = await openReader({ loaded });
    expect(screen.queryByRole("button", { name: /区域 1 译文/ })).toBeNull();

    const entry: Entry = { original: "波", translated: "浪", regions: [{ x: 0.1, y: 0.1, width: 0.2, height: 0.1 }] };
    host.detail.mockResolvedValue({ ...summary(), url: "vellora://work", pages: imageWork(2, () => [entry]).pages });
    await click(screen.getByRole("button", { name: "翻译作品" }));
    await settle();

    expect(host.translationDownload).toHaveBeenCalledWith(7);
    expect(screen.queryByRole("dialog", { name: "翻译作品" })).toBeNull();
    expect(screen.getByRole("button", { name: "查看第 1 页区域 1 译文" })).toBeTruthy();
    expect(screen.getByRole("complementary", { name: "本页原文与译文" })).toBeTruthy();
    expect(onUpdate).toHaveBeenLastCalledWith(translated);
    expect(toast()).toBe("译文已就绪，可点击正文或在侧栏查看。");

    // The translation is in the library now: the dialog stays open for the next submission.
    await click(screen.getByRole("button", { name: "翻译作品" }));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "翻译作品" });
    expect(within(dialog).getByText("已完成")).toBeTruthy();
    expect(within(dialog).getByRole("button", { name: "提交翻译任务" })).toBeTruthy();
    expect(host.translationDownload).toHaveBeenCalledTimes(1);
  });
});

describe("the screen", () => {
  it("offers translation and the study panel for image works but neither for a CBZ", async () => {
    await openReader({ loaded: imageWork(2) });
    expect(screen.getByRole("button", { name: "翻译作品" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "本页译文" })).toBeTruthy();
    cleanup();
    await openReader({ book: summary({ format: "CBZ" }), loaded: imageWork(2) });
    expect(screen.queryByRole("button", { name: "翻译作品" })).toBeNull();
    expect(screen.queryByRole("button", { name: "本页译文" })).toBeNull();
    expect(screen.getByText("READ. EXPLORE. REPEAT.")).toBeTruthy();
  });

  it("shows a text chapter with its lines, links and text size controls", async () => {
    const loaded = textWork(["<p>一</p>", "<p>二</p>"]);
    await openReader({ book: summary({ format: "EPUB", author: "本地导入" }), loaded });
    const article = screen.getByRole("article");
    expect(article.textContent).toContain("本地导入 · 01");
    expect(article.textContent).toContain("— 1 / 2 —");
    expect(article.style.lineHeight).toBe("2.05");
    expect(article.style.fontSize).toBe("18px");
    expect((within(article).getByRole("button", { name: "上一章" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("/ 2 章")).toBeTruthy();
    expect(screen.getByText("专注阅读 / TEXT MODE")).toBeTruthy();
    await click(screen.getByRole("button", { name: "增大文字" }));
    expect(screen.getByText("19 px")).toBeTruthy();
    expect(article.style.fontSize).toBe("19px");
    await click(within(article).getByRole("button", { name: "下一章" }));
    expect(screen.getByRole("heading", { name: "第 2 节" })).toBeTruthy();
  });

  it("switches the favourite flag and shows a failed switch", async () => {
    const { onUpdate } = await openReader({ loaded: imageWork(2) });
    await click(screen.getByRole("button", { name: "收藏作品" }));
    expect(host.update).toHaveBeenLastCalledWith("work-1", { favorite: true });
    expect(onUpdate).toHaveBeenLastCalledWith(expect.objectContaining({ favorite: true }));
    host.update.mockRejectedValueOnce(new Error(""));
    await click(screen.getByRole("button", { name: "取消收藏" }));
    expect(toast()).toBe("阅读记录未保存：请重试");
    expect(screen.getByRole("button", { name: "取消收藏" })).toBeTruthy();
  });

  it("zooms in steps of 10 % between 50 % and 250 % and back to fit", async () => {
    await openReader({ loaded: imageWork(2) });
    const label = screen.getByTitle("恢复适合页面");
    for (let step = 0; step < 8; step++) await click(screen.getByRole("button", { name: "缩小" }));
    expect(label.textContent).toBe("50%");
    for (let step = 0; step < 25; step++) await click(screen.getByRole("button", { name: "放大" }));
    expect(label.textContent).toBe("250%");
    await click(label);
    expect(label.textContent).toBe("100%");
  });

  it("shows a missing page image in place of the page", async () => {
    await openReader({ loaded: imageWork(2) });
    await act(async () => fireEvent.error(screen.getByRole("img", { name: "第 1 页" })));
    expect(screen.getByRole("alert").textContent).toBe("第 1 页图片缺失，请检查原目录。");
  });

  it("closes the study panel when the sidebar opens in a narrow window, and the other way round", async () => {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: 900 });
    await openReader({ loaded: imageWork(2) });
    const study = () => screen.queryByRole("complementary", { name: "本页原文与译文" });
    const sidebar = () => screen.queryByRole("complementary", { name: "书签" });
    await click(screen.getByRole("button", { name: "本页译文" }));
    await click(screen.getByRole("button", { name: "书签" }));
    expect([Boolean(study()), Boolean(sidebar())]).toEqual([false, true]);
    await click(screen.getByRole("button", { name: "本页译文" }));
    expect([Boolean(study()), Boolean(sidebar())]).toEqual([true, false]);
  });
});

describe("reading comics", () => {
  const preferences = (changes: object = {}) => ({ direction: "ltr", offset: "none", strip: false, ...changes });
  const area = () => {
    const main = document.querySelector<HTMLElement>("main.reader-content")!;
    vi.spyOn(main, "getBoundingClientRect").mockReturnValue(DOMRect.fromRect({ x: 0, y: 0, width: 1000, height: 700 }));
    return main;
  };
  async function clickAt(x: number) {
    const main = area();
    await act(async () => {
      fireEvent.pointerDown(main, { pointerType: "mouse", clientX: x, clientY: 300 });
      fireEvent.click(main, { clientX: x, clientY: 300 });
    });
    await settle();
  }
  async function swipe(from: number, to: number) {
    const main = area();
    await act(async () => {
      fireEvent.pointerDown(main, { pointerType: "touch", clientX: from, clientY: 300 });
      fireEvent.pointerUp(main, { pointerType: "touch", clientX: to, clientY: 310 });
      fireEvent.click(main, { clientX: to, clientY: 310 });
    });
    await settle();
  }
  // The page's picture reports its natural size, as a loaded image does.
  async function loadPicture(name: string, width: number, height: number) {
    const picture = screen.getByRole("img", { name });
    Object.defineProperties(picture, { naturalWidth: { value: width }, naturalHeight: { value: height } });
    await act(async () => fireEvent.load(picture));
    await settle();
  }
  const twoPage = () => click(screen.getByRole("button", { name: "单页" }));

  it.each([
    { direction: "ltr", forward: "ArrowRight", back: "ArrowLeft", ahead: 900, behind: 100, spread: ["第 4 页", "第 5 页"] },
    { direction: "rtl", forward: "ArrowLeft", back: "ArrowRight", ahead: 100, behind: 900, spread: ["第 3 页", "第 2 页"] },
  ])("reads $direction: keys, the halves and swipes turn that way, the spread and the bar follow", async (c) => {
    host.readerPreferences.mockResolvedValue(preferences({ direction: c.direction }));
    await openReader({ book: summary({ format: "CBZ" }), loaded: imageWork(9) });
    for (const key of [c.forward, "PageDown", c.back, " ", "PageUp"]) await press(key);
    await clickAt(c.ahead);
    await clickAt(c.behind);
    // Leftwards is forward only when pages turn left to right.
    await swipe(800, 500);
    expect(savedPages()).toEqual([1, 2, 3, 2, 3, 2, 3, 2, c.direction === "ltr" ? 3 : 1]);

    await click(screen.getByRole("button", { name: "下一页" }));
    await twoPage();
    expect(shownPages()).toEqual(c.spread);
    const bar = document.querySelector(".reader-bottom-bar")!;
    expect(bar.classList.contains("rtl")).toBe(c.direction === "rtl");
    expect(screen.getByRole("button", { name: c.direction === "rtl" ? "从右到左" : "从左到右" })).toBeTruthy();
  }, 20_000);

  it("turns no page for a press that closes the bubble, nor for a click on a region", async () => {
    const entry: Entry = { original: "波", translated: "浪", regions: [{ x: 0.1, y: 0.1, width: 0.2, height: 0.1 }] };
    await openReader({ loaded: imageWork(3, () => [entry]) });
    await click(screen.getByRole("button", { name: "查看第 1 页区域 1 译文" }));
    expect(screen.getByRole("dialog", { name: "区域译文" })).toBeTruthy();
    await clickAt(900);
    expect(screen.queryByRole("dialog", { name: "区域译文" })).toBeNull();
    expect(savedPages()).toEqual([1]);
    await clickAt(900);
    expect(savedPages()).toEqual([1, 2]);
  });

  it("stores each choice for the work and switches direction for this reading", async () => {
    await openReader({ loaded: imageWork(3) });
    await click(screen.getByRole("button", { name: "从左到右" }));
    await twoPage();
    await click(screen.getByRole("button", { name: "无偏移" }));
    await click(screen.getByRole("button", { name: "缩略图" }));
    expect(host.setReaderPreferences.mock.calls).toEqual([
      ["work-1", { direction: "rtl" }],
      ["work-1", { offset: "cover" }],
      ["work-1", { strip: true }],
    ]);
    expect(screen.getByRole("button", { name: "从右到左", pressed: true })).toBeTruthy();
    expect(screen.getByRole("button", { name: "封面单独", pressed: true })).toBeTruthy();
  });

  it("keeps a choice that cannot be stored for this reading, with a toast", async () => {
    host.setReaderPreferences.mockRejectedValueOnce(new Error("磁盘已满"));
    await openReader({ loaded: imageWork(3) });
    await click(screen.getByRole("button", { name: "从左到右" }));
    expect(toast()).toBe("阅读偏好未保存：磁盘已满");
    expect(screen.getByRole("button", { name: "从右到左" })).toBeTruthy();
  });

  it("lets a choice made before the stored ones arrive win over them", async () => {
    let arrive: (stored: object) => void = () => {};
    host.readerPreferences.mockReturnValue(new Promise((resolve) => (arrive = resolve)));
    await openReader({ loaded: imageWork(3) });
    await click(screen.getByRole("button", { name: "从左到右" }));
    await act(async () => arrive(preferences({ direction: "ltr", strip: true })));
    await settle();
    expect(screen.getByRole("button", { name: "从右到左" })).toBeTruthy();
    expect(screen.getByRole("navigation", { name: "页面缩略图" })).toBeTruthy();
  });

  it("leaves the cover alone and moves the pairing by one page without moving the position", async () => {
    host.readerPreferences.mockResolvedValue(preferences({ offset: "cover" }));
    await openReader({ loaded: imageWork(9) });
    await twoPage();
    expect(shownPages()).toEqual(["第 1 页"]);
    for (const spread of [["第 2 页", "第 3 页"], ["第 4 页", "第 5 页"]]) {
      await click(screen.getByRole("button", { name: "下一页" }));
      expect(shownPages()).toEqual(spread);
    }
    await click(screen.getByRole("button", { name: "封面单独" }));
    expect(shownPages()).toEqual(["第 5 页", "第 6 页"]);
    await click(screen.getByRole("button", { name: "无偏移" }));
    expect(shownPages()).toEqual(["第 4 页", "第 5 页"]);
    expect(pageField().value).toBe("5");
    expect(savedPages()).toEqual([1, 3, 5]);
  });

  it("shows a wide page alone across the whole width and pairs again after it", async () => {
    await openReader({ book: summary({ page: 3 }), loaded: imageWork(6), detail: { page: 3 } });
    await twoPage();
    expect(shownPages()).toEqual(["第 3 页", "第 4 页"]);
    await loadPicture("第 4 页", 1600, 1000);
    expect(shownPages()).toEqual(["第 3 页"]);
    await click(screen.getByRole("button", { name: "下一页" }));
    expect(shownPages()).toEqual(["第 4 页"]);
    await loadPicture("第 4 页", 1600, 1000);
    // The estimated area is 1210 by 518 pixels: the page's height fills it, not half its width.
    expect(screen.getByRole("img", { name: "第 4 页" }).parentElement!.style.width).toBe("828px");
    await click(screen.getByRole("button", { name: "下一页" }));
    expect(shownPages()).toEqual(["第 5 页", "第 6 页"]);
    expect(savedPages()).toEqual([3, 4, 5]);
  });

  it("measures a PDF's pages ahead and keeps a wide one alone", async () => {
    const sizes = [
      [600, 800],
      [1200, 800],
      [600, 800],
      [600, 800],
    ];
    const page = (number: number) => ({
      getViewport: ({ scale }: { scale: number }) => ({ width: sizes[number - 1]![0]! * scale, height: sizes[number - 1]![1]! * scale }),
      render: () => ({ promise: Promise.resolve(), cancel: () => {} }),
      getTextContent: async () => ({ items: [] }),
    });
    const pdf = { numPages: 4, getPage: async (number: number) => page(number) };
    const loaded: LoadedPdf = { kind: "pdf", total: 4, pdf: pdf as unknown as PDFDocumentProxy, cleanup: vi.fn() };
    await openReader({ book: summary({ format: "PDF" }), loaded });
    await twoPage();
    const drawnPages = () => document.querySelectorAll(".reader-page canvas").length;
    expect(drawnPages()).toBe(1);
    await click(screen.getByRole("button", { name: "下一页" }));
    expect(drawnPages()).toBe(1);
    await click(screen.getByRole("button", { name: "下一页" }));
    expect(drawnPages()).toBe(2);
    expect(savedPages()).toEqual([1, 2, 3]);
  });

  it("shows the strip in the reading direction, marks the spread, jumps and draws only cells near its view", async () => {
    const observers: { report: (pages: number[]) => void }[] = [];
    Reflect.set(
      globalThis,
      "IntersectionObserver",
      class {
        cells: Element[] = [];
        constructor(private readonly notice: (entries: unknown[]) => void) {
          observers.push(this);
        }
        observe(cell: Element) {
          this.cells.push(cell);
        }
        disconnect() {}
        report(pages: number[]) {
          this.notice(this.cells.map((target) => ({ target, isIntersecting: pages.includes(Number((target as HTMLElement).dataset.page)) })));
        }
      },
    );
    host.readerPreferences.mockResolvedValue(preferences({ direction: "rtl", strip: true }));
    await openReader({ book: summary({ format: "CBZ" }), loaded: imageWork(9) });
    const strip = screen.getByRole("navigation", { name: "页面缩略图" });
    expect(strip.querySelector("ol")!.getAttribute("dir")).toBe("rtl");
    expect(strip.querySelectorAll("img")).toHaveLength(0);
    await act(async () => observers.at(-1)!.report([1, 2, 3]));
    expect([...strip.querySelectorAll("img")].map((image) => image.getAttribute("src"))).toEqual([
      "blob:page-1",
      "blob:page-2",
      "blob:page-3",
    ]);

    await twoPage();
    await click(within(strip).getByRole("button", { name: "第 7 页" }));
    expect(shownPages()).toEqual(["第 8 页", "第 7 页"]);
    const current = within(strip)
      .getAllByRole("button")
      .filter((cell) => cell.getAttribute("aria-current") === "page");
    expect(current.map((cell) => cell.textContent)).toEqual(["7", "8"]);
    expect(savedPages()).toEqual([1, 7]);
    Reflect.deleteProperty(globalThis, "IntersectionObserver");
  });

  it("keeps page numbers for search, bookmarks and the translation panel in right-to-left spreads", async () => {
    const entry = (text: string): Entry[] => [{ original: text, translated: "", regions: [{ x: 0.1, y: 0.1, width: 0.2, height: 0.1 }] }];
    host.readerPreferences.mockResolvedValue(preferences({ direction: "rtl", offset: "cover" }));
    await openReader({ loaded: imageWork(6, (page) => entry(page === 5 ? "moon" : "sun")) });
    await twoPage();
    await click(screen.getByRole("button", { name: "查找" }));
    await typeInto(screen.getByRole("searchbox"), "moon");
    await click(screen.getByRole("button", { name: "查找下一处" }));
    expect(toast()).toBe("在第 5 页找到「moon」");
    expect(shownPages()).toEqual(["第 5 页", "第 4 页"]);
    (document.activeElement as HTMLElement | null)?.blur();
    await press("b");
    expect(host.update).toHaveBeenLastCalledWith("work-1", { bookmarks: [5] });
    await click(screen.getByRole("button", { name: "本页译文" }));
    expect(screen.getByRole("complementary", { name: "本页原文与译文" }).textContent).toContain("第 4–5 页");
    expect(screen.getByRole("button", { name: "查看第 4 页区域 1 译文" })).toBeTruthy();
    expect(savedPages()).toEqual([1, 5]);
  });
});
