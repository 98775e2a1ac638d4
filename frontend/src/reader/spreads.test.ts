import { describe, expect, it } from "vitest";

import { anchorSpread, nextStop, previousStop, type SpreadOffset, type SpreadRules, spreadAt } from "./spreads";

function rules(total: number, offset: SpreadOffset, wide: number[] = []): SpreadRules {
  return { total, offset, isWide: (page) => wide.includes(page) };
}

// Reads from `start` to the end and back to the start, as the reader does: every jump anchors the
// pairing, every move lands where the stop says. Gives the spreads passed and the positions saved.
function readThrough(layout: SpreadRules, start: number) {
  let position = start;
  let anchor = start;
  const shown = () => spreadAt(position, anchor, layout);
  const forward = [shown()];
  const positions = [position];
  const step = (stop: { page: number; anchor: boolean } | null) => {
    if (!stop) return false;
    position = stop.page;
    if (stop.anchor) anchor = stop.page;
    positions.push(position);
    return true;
  };
  while (step(nextStop(shown(), position, layout))) forward.push(shown());
  const backward = [shown()];
  while (step(previousStop(shown(), anchor, layout))) backward.push(shown());
  return { forward, backward, positions };
}

describe("two-page spreads", () => {
  it.each([
    {
      name: "no offset pairs from page 1",
      layout: rules(6, "none"),
      start: 1,
      forward: [[1, 2], [3, 4], [5, 6], [6]],
      backward: [[4, 5], [2, 3], [1, 2]],
      positions: [1, 3, 5, 6, 4, 2, 1],
    },
    {
      name: "no offset pairs from the current page, and the last-but-one page leads to the last alone",
      layout: rules(6, "none"),
      start: 5,
      forward: [[5, 6], [6]],
      backward: [[4, 5], [2, 3], [1, 2]],
      positions: [5, 6, 4, 2, 1],
    },
    {
      name: "the cover stands alone, then 2–3, 4–5, landing on the later page",
      layout: rules(7, "cover"),
      start: 1,
      forward: [[1], [2, 3], [4, 5], [6, 7]],
      backward: [[4, 5], [2, 3], [1]],
      positions: [1, 3, 5, 7, 5, 3, 1],
    },
    {
      name: "a wide page stands alone and pairing starts again after it, the same both ways",
      layout: rules(9, "cover", [5]),
      start: 1,
      forward: [[1], [2, 3], [4], [5], [6, 7], [8, 9]],
      backward: [[6, 7], [5], [4], [2, 3], [1]],
      positions: [1, 3, 4, 5, 7, 9, 7, 5, 4, 3, 1],
    },
    {
      name: "a wide page without offset",
      layout: rules(8, "none", [3]),
      start: 1,
      forward: [[1, 2], [3], [4, 5], [6, 7], [8]],
      backward: [[6, 7], [4, 5], [3], [1, 2]],
      positions: [1, 3, 4, 6, 8, 6, 4, 3, 1],
    },
    {
      name: "a wide cover",
      layout: rules(4, "none", [1]),
      start: 1,
      forward: [[1], [2, 3], [4]],
      backward: [[2, 3], [1]],
      positions: [1, 2, 4, 2, 1],
    },
  ])("$name", ({ layout, start, forward, backward, positions }) => {
    const read = readThrough(layout, start);
    expect(read.forward).toEqual(forward);
    expect(read.backward.slice(1)).toEqual(backward);
    expect(read.positions).toEqual(positions);
  });

  // The one-click toggle: the page stays, its partner moves to its other side.
  it.each([
    [4, [4, 5], [3, 4]],
    [7, [7, 8], [6, 7]],
    [1, [1, 2], [1]],
    // Page 2 already opens its spread when the cover stands alone.
    [2, [2, 3], [2, 3]],
    [8, [8], [7, 8]],
  ])("page %i is shown in %j without offset and in %j with the cover alone", (page, none, cover) => {
    expect(anchorSpread(page, rules(8, "none"))).toEqual(none);
    expect(anchorSpread(page, rules(8, "cover"))).toEqual(cover);
  });

  it("keeps a wide page alone whatever the offset", () => {
    for (const offset of ["none", "cover"] as const) {
      expect(anchorSpread(4, rules(8, offset, [4]))).toEqual([4]);
      expect(anchorSpread(5, rules(8, offset, [4]))).toEqual([5, 6]);
    }
  });
});
