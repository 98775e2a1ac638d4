import { describe, expect, it } from "vitest";

import { placeRange } from "./chapterPlaces";
import { chapterText, findMatches, snippetOf } from "./searchText";

const matched = (text: string, query: string) => findMatches(text, query).map(({ start, end }) => text.slice(start, end));

describe("finding matches", () => {
  // Normalisation makes some pieces longer or shorter: the match is still marked on the text as
  // it stands.
  it.each([
    ["letters of either case", "The Cat sat on the cat mat", "CAT", ["Cat", "cat"]],
    ["a Kangxi radical for an ideograph", "⼤海的风吹过⼤海", "大海", ["⼤海", "⼤海"]],
    ["a supplement radical", "⻛吹", "风", ["⻛"]],
    ["a square that stands for four ideographs", "㍿の本と株式会社", "株式会社", ["㍿", "株式会社"]],
    ["a query that is such a square", "株式会社の本", "㍿", ["株式会社"]],
    ["part of such a square", "㍿の本", "式会", ["㍿"]],
    ["a letter and its accent written apart", "Cafe\u0301 au lait", "café", ["Cafe\u0301"]],
    ["full-width letters", "ＰＤＦ 文件", "pdf", ["ＰＤＦ"]],
    ["characters outside the basic plane", "𠮷野家で𠮷野家", "野家", ["野家", "野家"]],
    ["Hangul written as jamo", "\u1112\u1161\u11ab\u1100\u1173\u11af 텍스트", "한글", ["\u1112\u1161\u11ab\u1100\u1173\u11af"]],
  ])("finds %s", (_case, text, query, expected) => {
    expect(matched(text, query)).toEqual(expected);
  });

  it("finds nothing for a blank query, and stops at the limit", () => {
    expect(findMatches("abc", "")).toEqual([]);
    expect(findMatches("a a a a", "a", 3)).toHaveLength(3);
  });

  it("cuts the words around a match, with its white space made single", () => {
    const text = `${"前文".repeat(30)}\n\n  鲸鱼  \n${"后文".repeat(40)}`;
    const [match] = findMatches(text, "鲸鱼");
    const snippet = snippetOf(text, match!);
    expect(snippet.match).toBe("鲸鱼");
    expect(snippet.before).toMatch(/^…[前文]+ $/);
    expect(snippet.after).toMatch(/^ [后文]+…$/);
    expect(snippetOf("就是鲸鱼", findMatches("就是鲸鱼", "鲸鱼")[0]!)).toEqual({ before: "就是", match: "鲸鱼", after: "" });
  });
});

describe("a match in a chapter", () => {
  // The search reads a chapter's text from its HTML; the chapter view finds the match again in the
  // chapter it shows.
  it.each([
    ["paragraphs", "<p>第一段。</p><p>第二段有鲸鱼。</p>", "鲸鱼"],
    ["entities and inline elements", "<p>Tom &amp; <em>Jerry</em> &lt;3</p>", "<3"],
    ["white space before the first element and line breaks", "\n  <p>one<br>two</p>\n<p>three</p>", "one two"],
    ["a later occurrence", "<p>海</p><p>海</p><p>大海</p>", "大海"],
  ])("is found again across %s", (_case, html, query) => {
    const text = chapterText(html);
    const match = findMatches(text, query).at(-1)!;
    const body = document.createElement("div");
    body.innerHTML = html;
    const range = placeRange(body, { offset: match.start, length: match.end - match.start })!;
    // The spaces between text nodes are the search's own.
    expect(range.toString().replace(/\s+/g, "")).toBe(text.slice(match.start, match.end).replace(/\s+/g, ""));
    expect(range.toString()).not.toBe("");
  });

  it("is not found across the words of two paragraphs", () => {
    expect(findMatches(chapterText("<p>clas</p><p>sic</p>"), "classic")).toEqual([]);
  });
});
