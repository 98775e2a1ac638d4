import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { Entry } from "../../bridge/types";
import { PageRegions } from "./PageRegions";

afterEach(cleanup);

const placed: Entry = {
  original: "Title",
  translated: "标题",
  regions: [
    { x: 0.5, y: 0.25, width: 0.25, height: 0.1 },
    { x: 0, y: 0.9, width: 1, height: 0.1 },
  ],
};
const unplaced = (text: string): Entry => ({ original: text, translated: `译 ${text}` });

function renderRegions(entries: Entry[], selectedKey: string | null = null) {
  const onSelect = vi.fn();
  render(<PageRegions page={3} entries={entries} selectedKey={selectedKey} onSelect={onSelect} />);
  return onSelect;
}

describe("PageRegions", () => {
  it("places every region of an entry by percentages of the page frame", () => {
    renderRegions([placed]);
    const [first, second] = screen.getAllByRole("button", { name: "查看第 3 页区域 1 译文" });
    expect(first!.style).toMatchObject({ left: "50%", top: "25%", width: "25%", height: "10%" });
    expect(second!.style).toMatchObject({ left: "0%", top: "90%", width: "100%", height: "10%" });
  });

  it("stacks entries without regions at the lower left, numbered as entries", () => {
    renderRegions([placed, unplaced("a"), unplaced("b"), unplaced("c")]);
    const labels = ["译文 2", "译文 3", "译文 4"].map((name) => screen.getByRole("button", { name }));
    expect(labels.map((label) => label.style.bottom)).toEqual(["8px", "38px", "68px"]);
    expect(labels[2]!.title).toBe("查看第 3 页段落 4 译文");
  });

  it("marks every region and labelled button as an overlay target", () => {
    renderRegions([placed, unplaced("a")]);
    for (const button of screen.getAllByRole("button")) expect(button.hasAttribute("data-overlay-target")).toBe(true);
  });

  it("selects the entry with its key and the clicked element's screen rectangle", () => {
    const onSelect = renderRegions([unplaced("a"), placed]);
    const region = screen.getAllByRole("button", { name: "查看第 3 页区域 2 译文" })[1]!;
    region.getBoundingClientRect = () => DOMRect.fromRect({ x: 40, y: 700, width: 500, height: 60 });
    fireEvent.click(region);
    expect(onSelect).toHaveBeenCalledExactlyOnceWith({
      entry: placed,
      key: "3:1",
      rect: { left: 40, top: 700, width: 500, height: 60 },
    });
  });

  it("highlights all regions of the selected entry and nothing else", () => {
    renderRegions([placed, unplaced("a")], "3:0");
    const pressed = screen.getAllByRole("button", { pressed: true });
    expect(pressed.map((button) => button.getAttribute("aria-label"))).toEqual([
      "查看第 3 页区域 1 译文",
      "查看第 3 页区域 1 译文",
    ]);
  });
});
