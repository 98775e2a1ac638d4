import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { type CoverCard, requestCover } from "../books/covers";
import type { BookDetail, BookSummary } from "../bridge/types";
import { LanguageProvider } from "../i18n/LanguageContext";
import { CoverTile, type CoverTileProps } from "./CoverTile";
import { FakeIntersectionObserver, installFakeIntersectionObserver, intersect, observersOf } from "./fakeIntersectionObserver";

vi.mock("../books/covers", () => ({ requestCover: vi.fn() }));
const asked = vi.mocked(requestCover);

const imageUrl = "data:image/png;base64,AAAA";

// A cover is asked for once per work in the page's life, so every test has works of its own.
let round = 0;
let first = "";
let second = "";

function work(fields: Partial<BookSummary> = {}): BookSummary {
  return {
    id: first,
    title: "海边的卡夫卡",
    author: "村上春树",
    format: "EPUB",
    category: "书籍",
    seriesId: null,
    seriesName: "",
    cover: null,
    total: 0,
    page: 1,
    progress: 0,
    favorite: false,
    bookmarks: [],
    addedAt: "2024-01-01 00:00:00",
    size: 0,
    ...fields,
  };
}

function renderTile(props: CoverTileProps) {
  const view = render(
    <LanguageProvider>
      <CoverTile {...props} />
    </LanguageProvider>,
  );
  const frame = view.container.querySelector(".cover-tile");
  if (!frame) throw new Error("no cover drawn");
  const rerender = (next: CoverTileProps) =>
    view.rerender(
      <LanguageProvider>
        <CoverTile {...next} />
      </LanguageProvider>,
    );
  return { frame, rerender };
}

// Lets the answer of requestCover arrive.
const settle = () => act(async () => {});

beforeEach(() => {
  round += 1;
  first = `w1-${round}`;
  second = `w2-${round}`;
  installFakeIntersectionObserver();
  asked.mockReset();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("CoverTile", () => {
  it("shows the work's cover, described by its title and loaded lazily", () => {
    renderTile({ book: work({ cover: imageUrl }) });
    const image = screen.getByRole("img", { name: "海边的卡夫卡封面" });
    expect(image.tagName).toBe("IMG");
    expect(image.getAttribute("src")).toBe(imageUrl);
    expect(image.getAttribute("loading")).toBe("lazy");
  });

  it("draws the typographic placeholder for a work without a cover", () => {
    const { frame } = renderTile({ book: work({ format: "画册", category: "杂志", author: "本地图片集" }) });
    const placeholder = screen.getByRole("img", { name: "海边的卡夫卡封面" });
    expect(placeholder.tagName).toBe("DIV");
    expect(placeholder.textContent).toBe("VELLORA / LIBRARY海边的卡夫卡本地图片集 / 画册");
    expect(placeholder.querySelector("svg")?.getAttribute("width")).toBe("38");
    expect(frame.getAttribute("data-category")).toBe("magazine");
    expect(frame.getAttribute("data-format")).toBe("images");
  });

  it("shows the program's own author and format names in the interface language", () => {
    localStorage.setItem("vellora.interfaceLocale", "en");
    localStorage.setItem("vellora.languageOnboardingDone", "1");
    renderTile({ book: work({ format: "画册", author: "本地导入", category: "旅行" }) });
    expect(screen.getByText("Local import / Image collection")).toBeTruthy();
  });

  it.each([
    ["a user category and an unknown format", "旅行", "DJVU", "other", "other"],
    ["comics in CBZ", "漫画", "CBZ", "comic", "cbz"],
    ["a format named like an object's own property", "书籍", "toString", "book", "other"],
  ])("styles %s", (_name, category, format, categoryStyle, formatStyle) => {
    const { frame } = renderTile({ book: work({ category, format }) });
    expect(frame.getAttribute("data-category")).toBe(categoryStyle);
    expect(frame.getAttribute("data-format")).toBe(formatStyle);
  });

  it("asks for a cover once, when the placeholder comes within 400 pixels of view", async () => {
    const covered = work({ cover: imageUrl });
    asked.mockResolvedValue(covered);
    const onCover = vi.fn();
    const { frame } = renderTile({ book: work(), onCover });
    const [observer] = observersOf(frame);
    expect(observer?.rootMargin).toBe("400px");
    expect(asked).not.toHaveBeenCalled();

    intersect(frame, false);
    expect(asked).not.toHaveBeenCalled();
    intersect(frame);
    intersect(frame);
    await settle();

    expect(asked).toHaveBeenCalledTimes(1);
    expect(asked).toHaveBeenCalledWith(first, expect.objectContaining({ wanted: expect.any(Function) }));
    expect(onCover).toHaveBeenCalledWith(covered);
    expect(screen.getByRole("img", { name: "海边的卡夫卡封面" }).getAttribute("src")).toBe(imageUrl);
  });

  it("watches from the main area that scrolls the tile", () => {
    const { container } = render(
      <main className="main-area">
        <div>
          <CoverTile book={work()} />
        </div>
      </main>,
    );
    const frame = container.querySelector(".cover-tile")!;
    expect(observersOf(frame)[0]?.root).toBe(container.querySelector(".main-area"));
  });

  it("hands the shell a summary when the answer is the detail record", async () => {
    const detail: BookDetail = { ...work({ cover: imageUrl }), url: `/books/${first}`, pages: [], translationPages: [] };
    asked.mockResolvedValue(detail);
    const onCover = vi.fn();
    const { frame } = renderTile({ book: work(), onCover });
    intersect(frame);
    await settle();
    expect(onCover).toHaveBeenCalledWith(work({ cover: imageUrl }));
  });

  it.each([
    ["nothing", undefined],
    ["a record still without a cover", work()],
  ])("keeps the placeholder and applies nothing when the answer is %s", async (_name, answer) => {
    asked.mockResolvedValue(answer);
    const onCover = vi.fn();
    const { frame } = renderTile({ book: work(), onCover });
    intersect(frame);
    await settle();
    expect(onCover).not.toHaveBeenCalled();
    expect(screen.getByRole("img", { name: "海边的卡夫卡封面" }).tagName).toBe("DIV");
    intersect(frame);
    expect(asked).toHaveBeenCalledTimes(1);
  });

  it("shows the placeholder when the cover fails to load, and asks for nothing", () => {
    const { frame } = renderTile({ book: work({ cover: "/covers/missing.png" }) });
    fireEvent.error(screen.getByRole("img", { name: "海边的卡夫卡封面" }));
    expect(screen.getByRole("img", { name: "海边的卡夫卡封面" }).tagName).toBe("DIV");
    expect(observersOf(frame)).toEqual([]);
    for (const observer of FakeIntersectionObserver.instances) observer.notify(frame, true);
    expect(asked).not.toHaveBeenCalled();
  });

  it("shows a new cover of the work after an earlier one failed", () => {
    const { rerender } = renderTile({ book: work({ cover: "/covers/missing.png" }) });
    fireEvent.error(screen.getByRole("img", { name: "海边的卡夫卡封面" }));
    rerender({ book: work({ cover: imageUrl }) });
    expect(screen.getByRole("img", { name: "海边的卡夫卡封面" }).getAttribute("src")).toBe(imageUrl);
  });

  it("asks again for another work shown in the same tile", async () => {
    asked.mockResolvedValue(undefined);
    const { frame, rerender } = renderTile({ book: work() });
    intersect(frame);
    await settle();
    rerender({ book: work({ id: second, title: "挪威的森林" }) });
    intersect(frame);
    await settle();
    expect(asked.mock.calls.map(([id]) => id)).toEqual([first, second]);
  });

  it("keeps its request wanted while another tile of the work is drawn", () => {
    asked.mockReturnValue(new Promise(() => {}));
    const asking = render(<CoverTile book={work()} />);
    intersect(asking.container.querySelector(".cover-tile")!);
    const card = asked.mock.calls[0]?.[1] as unknown as CoverCard;
    const other = render(<CoverTile book={work()} />);
    asking.unmount();
    expect(card.wanted()).toBe(true);
    other.unmount();
    expect(card.wanted()).toBe(false);
  });

  it("asks again when drawn anew after its tile was gone by its request's turn", async () => {
    let answer: (record: BookSummary | undefined) => void = () => {};
    asked.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const { frame } = renderTile({ book: work() });
    intersect(frame);
    const card = asked.mock.calls[0]?.[1] as unknown as CoverCard;
    expect(card.wanted()).toBe(true);
    cleanup();
    // The queue asks the card at its turn, finds it gone and makes nothing.
    expect(card.wanted()).toBe(false);
    answer(undefined);
    await settle();

    const { frame: again } = renderTile({ book: work() });
    intersect(again);
    expect(asked).toHaveBeenCalledTimes(2);
  });

  it("does not ask again when a tile of the same work is drawn anew", async () => {
    asked.mockResolvedValue(undefined);
    const { frame } = renderTile({ book: work() });
    intersect(frame);
    await settle();
    cleanup();
    const { frame: again } = renderTile({ book: work() });
    expect(observersOf(again)).toEqual([]);
    expect(asked).toHaveBeenCalledTimes(1);
  });
});
