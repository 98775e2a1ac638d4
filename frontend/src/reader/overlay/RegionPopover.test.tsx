import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { Entry } from "../../bridge/types";
import { placePopover } from "./placement";
import { RegionPopover } from "./RegionPopover";
import type { RegionSelection } from "./types";

afterEach(() => {
  cleanup();
  document.body.replaceChildren();
  vi.unstubAllGlobals();
});

describe("placePopover", () => {
  const view = { width: 1000, height: 800 };
  const bubble = { width: 300, height: 200 };
  const tall = { width: 300, height: 900 };
  const rect = (left: number, top: number, width: number) => ({ left, top, width, height: 40 });

  it.each([
    ["right of the rectangle", rect(100, 100, 100), bubble, { left: 212, top: 100 }],
    ["right when it fits exactly", rect(472, 100, 200), bubble, { left: 684, top: 100 }],
    ["left when one pixel is missing", rect(473, 100, 200), bubble, { left: 161, top: 100 }],
    ["inside the left edge", rect(100, 100, 800), bubble, { left: 16, top: 100 }],
    ["inside the bottom edge", rect(100, 700, 100), bubble, { left: 212, top: 584 }],
    ["inside the top edge", rect(100, -50, 100), bubble, { left: 212, top: 16 }],
    ["at the margin when taller than the window", rect(100, 300, 100), tall, { left: 212, top: 16 }],
  ])("puts the bubble %s", (_, region, size, place) => {
    expect(placePopover(region, size, view)).toEqual(place);
  });
});

function selection(entry: Partial<Entry> = {}, rect = { left: 100, top: 120, width: 80, height: 30 }): RegionSelection {
  return { entry: { original: "Hello\nworld", translated: "你好\n世界", ...entry }, key: "1:0", rect };
}

function renderPopover(chosen = selection()) {
  const onClose = vi.fn();
  const scrollArea = document.createElement("div");
  const region = document.createElement("button");
  region.setAttribute("data-overlay-target", "");
  region.append(document.createElement("span"));
  document.body.append(scrollArea, region);
  const view = render(<RegionPopover selection={chosen} scrollArea={scrollArea} onClose={onClose} />);
  const bubble = screen.getByRole("dialog", { name: "区域译文" });
  return { onClose, scrollArea, region, bubble, view };
}

describe("RegionPopover", () => {
  it("shows the reflowed translation and, folded, the original", () => {
    const { bubble } = renderPopover();
    expect(screen.getByRole("heading", { name: "译文" })).toBeTruthy();
    expect(screen.getByText("你好世界").tagName).toBe("P");
    const original = bubble.querySelector("details")!;
    expect(original.open).toBe(false);
    expect(original.querySelector("summary")!.textContent).toBe("查看原文");
    expect(original.querySelector("p")!.textContent).toBe("Hello world");
  });

  it("says when a region has no translation, and leaves out an empty original", () => {
    const { bubble } = renderPopover(selection({ translated: " \n ", original: "" }));
    expect(screen.getByText("这个区域暂无译文。")).toBeTruthy();
    expect(bubble.querySelector("details")).toBeNull();
  });

  it("moves the focus to its close button, which closes it", () => {
    const { onClose } = renderPopover();
    const close = screen.getByRole("button", { name: "关闭译文" });
    expect(document.activeElement).toBe(close);
    fireEvent.click(close);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a press elsewhere on the page", ({ scrollArea }: Parts) => fireEvent.pointerDown(scrollArea), true],
    ["a window resize", () => fireEvent(window, new Event("resize")), true],
    ["a scroll of the content area", ({ scrollArea }: Parts) => fireEvent.scroll(scrollArea), true],
    ["a press inside the bubble", ({ bubble }: Parts) => fireEvent.pointerDown(bubble.querySelector("p")!), false],
    ["a press on a region", ({ region }: Parts) => fireEvent.pointerDown(region.firstChild!), false],
    ["a scroll of something else", () => fireEvent.scroll(document), false],
  ])("on %s closes: %s", (_, happen, closes) => {
    const parts = renderPopover();
    happen(parts);
    expect(parts.onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it("stops listening once gone", () => {
    const { onClose, scrollArea, view } = renderPopover();
    view.unmount();
    fireEvent.pointerDown(scrollArea);
    fireEvent.scroll(scrollArea);
    fireEvent(window, new Event("resize"));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("moves to the left of the region when it grows too wide for the right", () => {
    let resized = () => {};
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          resized = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    // jsdom's window is 1024 px wide; the region ends at 700, so 320 px no longer fit on its right.
    const { bubble } = renderPopover(selection({}, { left: 600, top: 120, width: 100, height: 30 }));
    expect(bubble.style.left).toBe("712px");
    Object.defineProperty(bubble, "offsetWidth", { value: 320 });
    act(() => resized());
    expect(bubble.style).toMatchObject({ left: "268px", top: "120px" });
  });
});

type Parts = ReturnType<typeof renderPopover>;
