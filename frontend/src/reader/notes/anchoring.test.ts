import { describe, expect, it } from "vitest";

import { type Anchor, anchorOf, locate } from "./anchoring";
import { chapterText } from "./locationText";

// A highlight made on `text` at the first occurrence of `quote` after `from`.
function madeOn(text: string, quote: string, from = 0): Anchor {
  const start = text.indexOf(quote, from);
  return anchorOf(text, { start, end: start + quote.length })!;
}

describe("a selected passage", () => {
  it("leaves out the white space at its ends and keeps 32 characters of context on each side", () => {
    const text = `${"前".repeat(40)}\n  灯塔亮了起来。\n${"后".repeat(40)}`;
    const anchor = anchorOf(text, { start: 40, end: 51 })!;
    expect(anchor).toEqual({
      quote: "灯塔亮了起来。",
      prefix: `${"前".repeat(29)}\n  `,
      suffix: `\n${"后".repeat(31)}`,
      start: 43,
      end: 50,
    });
    expect(text.slice(anchor.start, anchor.end)).toBe(anchor.quote);
  });

  it("of white space only is no passage", () => {
    expect(anchorOf("a \n\t b", { start: 1, end: 5 })).toBeNull();
    expect(anchorOf("abc", { start: 2, end: 2 })).toBeNull();
  });
});

describe("finding a highlight again", () => {
  const chapter = "<p>清晨的海风吹过小镇。</p><p>夜里，灯塔亮了起来。灯塔下有人。</p>";

  it("keeps its offsets while they still hold its passage", () => {
    const text = chapterText(chapter);
    const anchor = madeOn(text, "灯塔", text.indexOf("灯塔下"));
    expect(locate(text, anchor)).toEqual({ start: anchor.start, end: anchor.end });
  });

  it.each([
    ["a paragraph added before it", (html: string) => `<p>序言。</p>${html}`],
    ["its chapter sanitised into other elements", (html: string) => html.replaceAll("<p>", "<div> ").replaceAll("</p>", "</div>")],
    ["text removed before it", (html: string) => html.replace("清晨的", "")],
  ])("is found by its passage and context after %s", (_, change) => {
    const before = chapterText(chapter);
    // The second of two "灯塔": only its context tells them apart.
    const anchor = madeOn(before, "灯塔", before.indexOf("灯塔下"));
    const after = chapterText(change(chapter));
    const span = locate(after, anchor);
    expect(span).toEqual({ start: after.indexOf("灯塔下"), end: after.indexOf("灯塔下") + 2 });
  });

  it("takes the occurrence with the most matching context, the nearest one among equals", () => {
    const text = "x ab y ab z ab y";
    // Stale offsets, context "z " before and " y" after: the third "ab".
    expect(locate(text, { quote: "ab", prefix: "z ", suffix: " y", start: 100, end: 102 })).toEqual({ start: 12, end: 14 });
    // No context at all: the one nearest where it was.
    expect(locate(text, { quote: "ab", prefix: "", suffix: "", start: 8, end: 10 })).toEqual({ start: 7, end: 9 });
  });

  it("is not found once its passage is gone, whatever its offsets say", () => {
    const text = chapterText(chapter);
    const anchor = madeOn(text, "灯塔亮了");
    expect(locate(chapterText(chapter.replace("灯塔亮了", "灯火亮了")), anchor)).toBeNull();
    expect(locate("", anchor)).toBeNull();
  });
});
