import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Annotation } from "../../bridge/types";
import { LanguageProvider } from "../../i18n/LanguageContext";
import { ToastProvider } from "../../ui/toast";
import { type NotesSource, NotesPanel } from "./NotesPanel";

const { host, shell } = vi.hoisted(() => ({
  host: { exportAnnotations: vi.fn(), saveAnnotationsFile: vi.fn() },
  shell: { kind: "browser" as "browser" | "desktop" },
}));
vi.mock("../../bridge/reader", () => ({ reader: host }));
vi.mock("../../bridge/host", async (original) => ({
  ...(await original<typeof import("../../bridge/host")>()),
  get shellKind() {
    return shell.kind;
  },
}));

const markdown = "# 海边的小镇\n\n本地导入\n\n## 第 1 章\n\n> 清晨的海风\n\n*2026-03-01 16:05*\n";

function note(id: string, location: number, start: number, quote: string, changes: Partial<Annotation> = {}): Annotation {
  return {
    id,
    location,
    quote,
    prefix: "",
    suffix: "",
    start,
    end: start + quote.length,
    color: "yellow",
    note: "",
    createdAt: "2026-03-01T08:05:09.042Z",
    updatedAt: "2026-03-01T08:05:09.042Z",
    ...changes,
  };
}

// Chapter texts as the reader holds them.
const chapters: Record<number, string> = {
  1: "清晨的海风吹过小镇。",
  2: "夜里，灯塔亮了起来。",
  3: "港口醒来了。",
};

function source(records: Annotation[] | null, changes: Partial<NotesSource> = {}): NotesSource {
  return {
    workId: "work-1",
    title: "海边的小镇",
    textWork: true,
    records,
    failure: null,
    textOf: async (location) => chapters[location] ?? null,
    jump: vi.fn(),
    locationLabel: (location) => `第 ${location} 章`,
    ...changes,
  };
}

async function renderPanel(notes: NotesSource) {
  render(
    <LanguageProvider>
      <ToastProvider aboveReader>
        <NotesPanel notes={notes} />
      </ToastProvider>
    </LanguageProvider>,
  );
  // The export text and the places are looked up after the first drawing.
  await act(async () => {});
}

const rows = () => screen.queryAllByRole("listitem").map((row) => row.textContent);
const toast = () => screen.queryByRole("status")?.querySelector("span")?.textContent ?? null;

beforeEach(() => {
  host.exportAnnotations.mockResolvedValue(markdown);
  shell.kind = "browser";
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.clearAllMocks();
  vi.unstubAllGlobals();
});

describe("the notes panel", () => {
  const morning = note("m", 1, 3, "海风", { color: "green", note: "风很大" });
  const night = note("n", 2, 3, "灯塔亮了");
  const early = note("e", 1, 0, "清晨", { color: "pink" });
  // Its chapter was shown differently after an update: the passage no longer occurs.
  const lost = note("l", 3, 0, "旧码头", { color: "green" });

  it("lists the notes in reading order with their place, passage and note, and marks those it cannot place", async () => {
    await renderPanel(source([night, lost, morning, early]));
    expect(rows()).toEqual([
      expect.stringMatching(/^第 1 章清晨/),
      expect.stringMatching(/^第 1 章海风风很大/),
      expect.stringMatching(/^第 2 章灯塔亮了/),
      expect.stringMatching(/^第 3 章未能定位旧码头/),
    ]);
    expect(screen.getByText("4 条笔记")).toBeTruthy();
  });

  it("shows one colour at a time and all again", async () => {
    await renderPanel(source([night, lost, morning, early]));
    const filter = screen.getByRole("group", { name: "按颜色筛选" });
    fireEvent.click(within(filter).getByRole("button", { name: "绿色" }));
    expect(rows()).toEqual([expect.stringMatching(/海风/), expect.stringMatching(/旧码头/)]);
    fireEvent.click(within(filter).getByRole("button", { name: "蓝色" }));
    expect(rows()).toEqual([]);
    expect(screen.getByText("没有这种颜色的笔记。")).toBeTruthy();
    fireEvent.click(within(filter).getByRole("button", { name: "全部" }));
    expect(rows()).toHaveLength(4);
  });

  it("jumps to a note when it is pressed, also to one it cannot place", async () => {
    const notes = source([night, lost]);
    await renderPanel(notes);
    fireEvent.click(screen.getByRole("button", { name: /灯塔亮了/ }));
    fireEvent.click(screen.getByRole("button", { name: /旧码头/ }));
    expect(notes.jump).toHaveBeenNthCalledWith(1, night);
    expect(notes.jump).toHaveBeenNthCalledWith(2, lost);
  });

  it("tells how to make a note while there is none, and offers nothing to export", async () => {
    await renderPanel(source([]));
    expect(screen.getByText("还没有笔记。")).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "导出笔记" }).disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "复制" }).disabled).toBe(true);
  });
});

describe("exporting notes", () => {
  const records = [note("m", 1, 3, "海风")];

  it("downloads the host's Markdown in the browser, named after the work", async () => {
    const saved: { name: string; text: string }[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => "blob:notes");
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      saved.push({ name: this.download, text: "" });
    });
    const blobs: Blob[] = [];
    vi.stubGlobal(
      "Blob",
      class extends Blob {
        constructor(parts: BlobPart[], options?: BlobPropertyBag) {
          super(parts, options);
          blobs.push(this);
        }
      },
    );
    await renderPanel(source(records, { title: "海边/的小镇" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "导出笔记" })));
    expect(click).toHaveBeenCalledOnce();
    expect(saved[0]!.name).toBe("海边_的小镇 笔记.md");
    expect(await blobs[0]!.text()).toBe(markdown);
    expect(blobs[0]!.type).toBe("text/markdown;charset=utf-8");
    expect(toast()).toBe("笔记已导出：海边_的小镇 笔记.md");
    expect(host.saveAnnotationsFile).not.toHaveBeenCalled();
  });

  it("asks the desktop window to save it where the user chooses, in the interface language", async () => {
    shell.kind = "desktop";
    host.saveAnnotationsFile.mockResolvedValueOnce("/home/a/海边的小镇 笔记.md").mockResolvedValueOnce(null);
    await renderPanel(source(records));
    const exportButton = screen.getByRole("button", { name: "导出笔记" });
    await act(async () => fireEvent.click(exportButton));
    expect(host.saveAnnotationsFile).toHaveBeenCalledWith("work-1", "zh-CN");
    expect(toast()).toBe("笔记已导出：/home/a/海边的小镇 笔记.md");
    // Cancelled: nothing to tell.
    act(() => screen.getByRole("button", { name: "关闭提示" }).click());
    await act(async () => fireEvent.click(exportButton));
    expect(toast()).toBeNull();
  });

  it("shows why an export failed", async () => {
    shell.kind = "desktop";
    host.saveAnnotationsFile.mockRejectedValue(new Error("open /ro/notes.md: Permission denied"));
    await renderPanel(source(records));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "导出笔记" })));
    expect(toast()).toBe("open /ro/notes.md: Permission denied");
  });

  it("puts the same text on the clipboard, fetched before the press so that the press still counts", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    await renderPanel(source(records));
    expect(host.exportAnnotations).toHaveBeenCalledWith("work-1");
    host.exportAnnotations.mockClear();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "复制" })));
    expect(writeText).toHaveBeenCalledWith(markdown);
    expect(host.exportAnnotations).not.toHaveBeenCalled();
    expect(toast()).toBe("已复制笔记");
  });

  it("says so when the clipboard refuses the text", async () => {
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: vi.fn(async () => Promise.reject(new Error())) } });
    // jsdom has no copy command; the engine's refusal is what matters here.
    const execCommand = vi.fn(() => false);
    Object.defineProperty(document, "execCommand", { value: execCommand, configurable: true });
    await renderPanel(source(records));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "复制" })));
    expect(execCommand).toHaveBeenCalledWith("copy");
    expect(toast()).toBe("复制失败，请重试。");
    Reflect.deleteProperty(document, "execCommand");
  });
});
