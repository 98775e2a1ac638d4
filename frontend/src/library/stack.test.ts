import { describe, expect, it } from "vitest";

import { stackHash, stackPlacement } from "./stack";

describe("stackHash", () => {
  it.each([
    ["s1", "w1", 107724150],
    // Wraps many times and ends above 2^31: it must stay unsigned.
    ["unassigned", "book-42", 2335205071],
    ["杂志-系列", "作品", 2446161323],
  ])("hashes %s:%s", (series, work, hash) => {
    expect(stackHash(series, work)).toBe(hash);
  });
});

describe("stackPlacement", () => {
  it.each([
    // hash, k, n, fanned → tilt, x, y, delay
    [107724150, 0, 3, false, { tilt: 1.8, x: -1, y: 3, delay: 0 }],
    [2335205071, 1, 3, false, { tilt: -2.25, x: 1, y: 4, delay: 25 }],
    [4294967295, 0, 1, false, { tilt: -3.6, x: -3, y: 2, delay: 0 }],
    [2335205071, 0, 3, true, { tilt: -6.25, x: -17, y: -1, delay: 0 }],
    [2335205071, 1, 3, true, { tilt: -2.25, x: 1, y: -4, delay: 25 }],
    [2335205071, 2, 3, true, { tilt: 1.75, x: 19, y: -7, delay: 50 }],
    [2335205071, 1, 2, true, { tilt: -0.25, x: 10, y: -4, delay: 25 }],
  ])("places hash %i as cover %i of %i (fanned: %s)", (hash, k, n, fanned, expected) => {
    const placement = stackPlacement(hash, k, n, fanned);
    expect(placement.tilt).toBeCloseTo(expected.tilt, 10);
    expect(placement).toMatchObject({ x: expected.x, y: expected.y, delay: expected.delay });
  });
});
