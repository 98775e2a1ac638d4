import { afterEach, describe, expect, it } from "vitest";

import { type Mark, paintMarks, textOffset } from "./textMarks";

function chapter(html: string): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = html;
  document.body.append(root);
  return root;
}

const mark = (id: string, start: number, end: number, color: Mark["color"] = "yellow"): Mark => ({ id, color, start, end });

// Each drawn piece as "id:text".
function drawn(root: HTMLElement): string[] {
  return [...root.querySelectorAll<HTMLElement>("mark.note-mark")].map((element) => `${element.dataset.noteId}:${element.textContent}`);
}

afterEach(() => document.body.replaceChildren());

describe("highlights drawn into a text", () => {
  it("wrap exactly their span across elements, and come off leaving the text nodes as they were", () => {
    const html = "<p>清晨的<em>海风</em>吹过小镇。</p>\n<p>夜里，<b>灯塔</b>亮了。</p>";
    const root = chapter(html);
    const text = root.textContent!;
    const start = text.indexOf("海风吹");
    const undo = paintMarks(root, [mark("a", start, text.indexOf("夜里") + 2)]);
    expect(drawn(root)).toEqual(["a:海风", "a:吹过小镇。", "a:夜里"]);
    // The white space between paragraphs is left alone, and the text is unchanged.
    expect(root.textContent).toBe(text);
    undo();
    expect(root.innerHTML).toBe(html);
    expect([...root.querySelectorAll("p")].map((p) => p.childNodes.length)).toEqual([3, 3]);
  });

  it("draw the newer of two overlapping highlights over the older", () => {
    const root = chapter("<p>0123456789</p>");
    paintMarks(root, [mark("old", 1, 6), mark("new", 4, 8, "pink")]);
    expect(drawn(root)).toEqual(["old:123", "new:4567"]);
    expect(root.querySelector<HTMLElement>('[data-note-id="new"]')!.dataset.color).toBe("pink");
  });

  it("are counted on the same offsets as a selection made in the text", () => {
    const root = chapter("<p>一二<i>三四</i>五</p><p>六七</p>");
    paintMarks(root, [mark("a", 1, 3)]);
    const italic = root.querySelector("i")!;
    // A boundary inside the element that holds "三四", after it, and in the next paragraph.
    expect(textOffset(root, italic.firstChild!, 1)).toBe(3);
    expect(textOffset(root, italic, italic.childNodes.length)).toBe(4);
    expect(textOffset(root, root.lastChild!.firstChild!, 1)).toBe(6);
  });

  it("leave tables, lists and pictures in the chapter whole", () => {
    const html = "<table><tbody>\n<tr><td>甲</td><td>乙</td></tr>\n</tbody></table><ul>\n<li>丙</li>\n</ul><svg><text>丁</text></svg>";
    const root = chapter(html);
    const text = root.textContent!;
    const undo = paintMarks(root, [mark("a", 0, text.length)]);
    expect(drawn(root)).toEqual(["a:甲", "a:乙", "a:丙"]);
    expect(root.querySelectorAll("tbody > mark, ul > mark, svg mark")).toHaveLength(0);
    undo();
    expect(root.innerHTML).toBe(html);
  });

  it("many in one text node each get their own piece", () => {
    const root = chapter(`<p>${"字".repeat(6000)}</p>`);
    const marks = Array.from({ length: 1000 }, (_, index) => mark(`m${index}`, index * 6, index * 6 + 4));
    paintMarks(root, marks);
    expect(root.querySelectorAll("mark")).toHaveLength(1000);
    expect(root.textContent).toHaveLength(6000);
  });
});
