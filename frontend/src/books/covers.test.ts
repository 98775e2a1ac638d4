import type { PDFDocumentProxy } from "pdfjs-dist";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { reader } from "../bridge/reader";
import type { BookDetail, BookSummary } from "../bridge/types";
import {
  breakTitle,
  coverCandidate,
  coverPalette,
  createJobQueue,
  drawTypographicCover,
  renderCoverImage,
  requestCover,
  typographicCoverText,
} from "./covers";
import { loadBook } from "./loadBook";
import type { LoadedBook } from "./types";
import { deferred } from "../lib/deferredTesting";

vi.mock("../bridge/reader", () => ({ reader: { detail: vi.fn(), saveCover: vi.fn() } }));
vi.mock("./loadBook", () => ({ loadBook: vi.fn() }));

const pngUrl = "data:image/png;base64,AAAA";

interface TextDrawn {
  text: string;
  x: number;
  y: number;
  font: string;
  align: string;
  color: string;
}

// jsdom has no canvas: a 2D context that keeps its settings, measures every character 26 px wide
// and records the texts it is asked to fill.
let drawn: TextDrawn[] = [];
function recordingContext(): CanvasRenderingContext2D {
  const settings: Record<string | symbol, unknown> = { font: "", textAlign: "start", fillStyle: "" };
  const methods: Record<string, unknown> = {
    measureText: (text: string) => ({ width: [...text].length * 26 }),
    fillText: (text: string, x: number, y: number) =>
      drawn.push({
        text,
        x,
        y,
        font: String(settings.font),
        align: String(settings.textAlign),
        color: String(settings.fillStyle),
      }),
  };
  const context = new Proxy(settings, {
    get: (target, key) => (key in target ? target[key] : (methods[String(key)] ?? (() => {}))),
    set: (target, key, value) => {
      target[key] = value;
      return true;
    },
  });
  return context as unknown as CanvasRenderingContext2D;
}

beforeEach(() => {
  drawn = [];
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
    recordingContext as unknown as HTMLCanvasElement["getContext"],
  );
  vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue(pngUrl);
});
afterEach(() => vi.restoreAllMocks());

const charWidth = (text: string) => [...text].length * 26;

describe("coverPalette", () => {
  it.each([
    ["杂志", "MAGAZINE", "#f2f0ec"],
    ["漫画", "COMIC", "#edf1f5"],
    ["书籍", "BOOK", "#f4f1ea"],
    ["旅行手记", "BOOK", "#f4f1ea"],
    // Names an object has of its own must not pick something that is no palette.
    ["constructor", "BOOK", "#f4f1ea"],
  ])("for %s", (category, tag, background) => {
    expect(coverPalette(category)).toMatchObject({ tag, background });
  });
});

describe("typographicCoverText", () => {
  const work = { title: "", category: "书籍", format: "" };

  it.each([
    ["a short title", "夜航", ["夜航"]],
    ["a title of exactly one line", "一二三四五六七八九十壹", ["一二三四五六七八九十壹"]],
    ["a title too long for three lines", "字".repeat(40), ["字".repeat(11), "字".repeat(11), "字".repeat(11)]],
    ["an empty title", "", ["Untitled"]],
    ["a blank title", "   ", ["Untitled"]],
    ["spaces around the title", "  Dune  ", ["Dune"]],
  ])("breaks %s at 296 px", (_, title, lines) => {
    expect(typographicCoverText({ ...work, title }, charWidth).title).toEqual(lines);
  });

  it.each([
    ["", "DOC"],
    ["  ", "DOC"],
    ["epub", "EPUB"],
    ["画册", "画册"],
  ])("prints format %j as %s", (format, shown) => {
    expect(typographicCoverText({ ...work, format }, charWidth).format).toBe(shown);
  });

  it("tags the cover with the category's palette", () => {
    expect(typographicCoverText({ ...work, category: "漫画" }, charWidth).tag).toBe("VELLORA / COMIC");
  });

  it("never cuts a character outside the BMP in half", () => {
    // 13 px per UTF-16 code unit: "a" is one of them, each "𠀀" two.
    expect(breakTitle(`a${"𠀀".repeat(12)}`, (text) => text.length * 13)).toEqual([`a${"𠀀".repeat(10)}`, "𠀀𠀀"]);
  });

  it("puts a character wider than the line on a line of its own", () => {
    expect(breakTitle("ab", (text) => text.length * 400)).toEqual(["a", "b"]);
  });
});

describe("drawTypographicCover", () => {
  it("draws the tag, the title lines and the format where they belong", () => {
    const created = vi.spyOn(document, "createElement");
    expect(drawTypographicCover({ title: "字".repeat(25), category: "杂志", format: "pdf" })).toBe(pngUrl);

    const canvas = created.mock.results[0]!.value as HTMLCanvasElement;
    expect([canvas.width, canvas.height]).toEqual([400, 566]);
    expect(drawn.map(({ text, x, y, align, color }) => [text, x, y, align, color])).toEqual([
      ["VELLORA / MAGAZINE", 48, 62, "left", "#7b7c78"],
      ["字".repeat(11), 200, 324, "center", "#252728"],
      ["字".repeat(11), 200, 362, "center", "#252728"],
      ["字".repeat(3), 200, 400, "center", "#252728"],
      ["PDF", 48, 514, "left", "#7b7c78"],
    ]);
    const sizes = drawn.map((text) => text.font.slice(0, 9));
    expect(sizes).toEqual(["600 11px ", "700 26px ", "700 26px ", "700 26px ", "600 12px "]);
    // Windows fonts first, then one that Linux has for Chinese, then the generic family.
    for (const { font } of drawn) expect(font).toMatch(/^\d+ \d+px "Segoe UI", .*"Noto Sans CJK SC", sans-serif$/);
  });
});

function textBook(html: string, cover?: string): LoadedBook {
  return { kind: "text", total: 1, chapters: [{ title: "一", html }], cleanup: vi.fn(), cover };
}

function pdfBook(pdf: Partial<PDFDocumentProxy>): LoadedBook {
  return { kind: "pdf", total: 1, pdf: pdf as PDFDocumentProxy, cleanup: vi.fn() };
}

describe("coverCandidate", () => {
  const coverUrl = "data:image/png;base64,Q";
  it.each([
    ["the archive's own cover first", textBook('<img src="blob:first">', coverUrl), coverUrl],
    [
      "the first page of an image work",
      { kind: "image", total: 2, pages: [{ url: "/p1.jpg", number: 1, entries: [] }], cleanup: () => {} },
      "/p1.jpg",
    ],
    ["the first picture of the first chapter", textBook('<p>x</p><img src="blob:one"><img src="blob:b">'), "blob:one"],
    // Markdown keeps an image whose relative path was dropped, without a source.
    ["the first picture that has a source", textBook(`<img alt="lost"><img src="${coverUrl}">`), coverUrl],
    ["nothing for a chapter without pictures", textBook("<p>只有文字</p>"), undefined],
    ["nothing for a PDF", pdfBook({}), undefined],
  ] as [string, LoadedBook, string | undefined][])("takes %s", (_, loaded, candidate) => {
    expect(coverCandidate(loaded)).toBe(candidate);
  });
});

describe("renderCoverImage", () => {
  const work = { title: "散文集", category: "书籍", format: "TXT" };

  it("draws a typographic cover for a text without pictures", async () => {
    await expect(renderCoverImage(textBook("<p>只有文字</p>"), work)).resolves.toBe(pngUrl);
    expect(drawn.map((text) => text.text)).toContain("散文集");
  });

  it("gives nothing for an image work without pages", async () => {
    const loaded: LoadedBook = { kind: "image", total: 0, pages: [], cleanup: () => {} };
    await expect(renderCoverImage(loaded, work)).resolves.toBeUndefined();
  });

  it("renders the first page of a PDF 400 px wide on a canvas of whole pixels", async () => {
    const render = vi.fn(() => ({ promise: Promise.resolve() }));
    const page = {
      getViewport: ({ scale }: { scale: number }) => ({ width: 612 * scale, height: 792 * scale }),
      render,
    };
    const getPage = vi.fn(async () => page);
    const loaded = pdfBook({ getPage } as unknown as Partial<PDFDocumentProxy>);

    await expect(renderCoverImage(loaded, work)).resolves.toBe(pngUrl);
    expect(getPage).toHaveBeenCalledWith(1);
    type Drawing = { canvas: HTMLCanvasElement; viewport: { width: number } };
    const [{ canvas, viewport }] = render.mock.calls[0] as unknown as [Drawing];
    expect(viewport.width).toBeCloseTo(400);
    expect([canvas.width, canvas.height]).toEqual([400, 517]);
  });
});

describe("createJobQueue", () => {
  it("runs one job at a time in the order asked, and a failure does not stop the next", async () => {
    const run = createJobQueue<string>();
    const gates = [deferred<string>(), deferred<string>(), deferred<string>()];
    const started: string[] = [];
    const results = ["a", "b", "c"].map((key, index) =>
      run(key, () => {
        started.push(key);
        return gates[index]!.promise;
      }),
    );

    await vi.waitFor(() => expect(started).toEqual(["a"]));
    gates[1]!.resolve("early");
    await Promise.resolve();
    expect(started).toEqual(["a"]);
    gates[0]!.reject(new Error("broken"));
    await expect(results[0]).resolves.toBeUndefined();
    await expect(results[1]).resolves.toBe("early");
    gates[2]!.resolve("c done");
    await expect(results[2]).resolves.toBe("c done");
    expect(started).toEqual(["a", "b", "c"]);
  });

  it("gives a second request for a waiting or running key that job's result, and a new job once settled", async () => {
    const run = createJobQueue<number>();
    const job = vi.fn(async () => job.mock.calls.length);
    const blocker = deferred<number>();
    const first = run("blocker", () => blocker.promise);
    const waiting = [run("work", job), run("work", job)];
    expect(waiting[1]).toBe(waiting[0]);
    blocker.resolve(0);
    await first;
    const running = run("work", job);
    expect(running).toBe(waiting[0]);
    await expect(Promise.all(waiting)).resolves.toEqual([1, 1]);
    await expect(run("work", job)).resolves.toBe(2);
  });
});

function summary(id: string, cover: string | null = null): BookDetail {
  const record: BookSummary = {
    id,
    title: "长夜",
    author: "",
    format: "EPUB",
    category: "书籍",
    seriesId: null,
    seriesName: "",
    cover,
    total: 0,
    page: 1,
    progress: 0,
    favorite: false,
    bookmarks: [],
    addedAt: "2024-01-01T00:00:00Z",
    size: 1,
  };
  return { ...record, url: `/files/${id}` };
}

describe("requestCover", () => {
  const detail = vi.mocked(reader.detail);
  const saveCover = vi.mocked(reader.saveCover);
  const load = vi.mocked(loadBook);

  beforeEach(() => {
    detail.mockReset();
    saveCover.mockReset();
    load.mockReset();
  });

  it("makes one cover and one saveCover call for two cards of the same work", async () => {
    const record = summary("w1");
    const saved = { ...record, cover: "/covers/w1.png" };
    detail.mockResolvedValue(record);
    saveCover.mockResolvedValue(saved);
    const loaded = textBook("<p>正文</p>");
    load.mockResolvedValue(loaded);

    const results = await Promise.all([requestCover("w1"), requestCover("w1")]);

    expect(results).toEqual([saved, saved]);
    expect(detail).toHaveBeenCalledTimes(1);
    expect(load).toHaveBeenCalledExactlyOnceWith(record, { firstOnly: true });
    expect(saveCover).toHaveBeenCalledExactlyOnceWith("w1", pngUrl);
    expect(loaded.cleanup).toHaveBeenCalledTimes(1);
  });

  it("gives the detail record of a work that already has a cover, loading nothing", async () => {
    const record = summary("w2", "/covers/w2.png");
    detail.mockResolvedValue(record);
    await expect(requestCover("w2")).resolves.toBe(record);
    expect(load).not.toHaveBeenCalled();
    expect(saveCover).not.toHaveBeenCalled();
  });

  it("draws from the work the reader has loaded without asking for its detail", async () => {
    const record = summary("w3");
    saveCover.mockResolvedValue({ ...record, cover: "/covers/w3.png" });
    await expect(requestCover("w3", textBook("<p>正文</p>"), record)).resolves.toMatchObject({ cover: "/covers/w3.png" });
    expect(detail).not.toHaveBeenCalled();
    expect(saveCover).toHaveBeenCalledExactlyOnceWith("w3", pngUrl);
  });

  it("releases the loaded work and gives nothing when drawing fails", async () => {
    detail.mockResolvedValue(summary("w4"));
    const loaded = pdfBook({ getPage: vi.fn(async () => Promise.reject(new Error("damaged"))) });
    load.mockResolvedValue(loaded);
    await expect(requestCover("w4")).resolves.toBeUndefined();
    expect(loaded.cleanup).toHaveBeenCalledTimes(1);
    expect(saveCover).not.toHaveBeenCalled();
  });

  it("makes nothing for a card that no longer wants the cover when its turn comes", async () => {
    let wanted = true;
    const first = deferred<BookDetail>();
    detail.mockReturnValueOnce(first.promise);
    const before = requestCover("w6");
    const dropped = requestCover("w7", { wanted: () => wanted });
    wanted = false;
    first.resolve(summary("w6", "/covers/w6.png"));
    await before;
    await expect(dropped).resolves.toBeUndefined();
    expect(detail).toHaveBeenCalledExactlyOnceWith("w6");
  });

  it.each([
    ["the detail call", () => detail.mockRejectedValue(new Error("gone"))],
    ["loading", () => (detail.mockResolvedValue(summary("w5")), load.mockRejectedValue(new Error("找不到本地文件。")))],
    [
      "saving",
      () => (
        detail.mockResolvedValue(summary("w5")),
        load.mockResolvedValue(textBook("<p>正文</p>")),
        saveCover.mockRejectedValue(new Error("disk full"))
      ),
    ],
  ])("gives nothing when %s fails", async (_, arrange) => {
    arrange();
    await expect(requestCover("w5")).resolves.toBeUndefined();
  });
});
