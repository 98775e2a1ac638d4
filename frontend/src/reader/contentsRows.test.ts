import { describe, expect, it } from "vitest";

import type { ContentsEntry } from "../books/types";
import { currentPath } from "./contentsRows";

const entry = (title: string, target: number | null, place?: ContentsEntry["place"], children: ContentsEntry[] = []): ContentsEntry => ({
  title,
  target,
  ...(place && { place }),
  children,
});

// A PDF's outline and a text's chapters with places in them.
const intro = entry("Intro", 1);
const three = entry("Three", 3);
const threeHalf = entry("Three and a half", 3);
const pdf = [intro, entry("Part", 3, undefined, [three, threeHalf]), entry("Five", 5)];

const top = entry("Chapter 2", 2, { id: "top" });
const night = entry("Night", 2, { id: "night" });
const dawn = entry("Dawn", 2, { line: 40 });
const text = [entry("Chapter 1", 1), top, night, dawn, entry("Chapter 3", 3)];

const titles = (path: ContentsEntry[]) => path.map((each) => each.title);

describe("the entry that holds the position", () => {
  it.each<[string, ContentsEntry[], number, ContentsEntry[], ContentsEntry | null, string[]]>([
    ["the first entry of its page", pdf, 3, [], null, ["Part"]],
    ["the last entry of a page passed", pdf, 4, [], null, ["Part", "Three and a half"]],
    ["the entry jumped to while on its page", pdf, 3, [], threeHalf, ["Part", "Three and a half"]],
    ["nothing before the first entry", [three], 2, [], null, []],
    ["the last place scrolled to", text, 2, [top, night], null, ["Night"]],
    ["the previous chapter's entry before its first place is reached", text, 2, [], null, ["Chapter 1"]],
    ["the last place of a chapter passed", text, 3, [], null, ["Chapter 3"]],
    ["an entry jumped to, over places further down in view", text, 2, [top, night, dawn], top, ["Chapter 2"]],
  ])("is %s", (_case, entries, position, reached, jumped, expected) => {
    expect(titles(currentPath(entries, position, { jumped, reached: new Set(reached) }))).toEqual(expected);
  });
});
