// Highlights drawn into the text of a chapter or a PDF page's text layer: the passages are wrapped
// in <mark> elements, which move with the text however it is laid out (text size, zoom, pictures
// loading). Wrapping never changes the text itself, so offsets stay those of the text nodes.

import type { HighlightColor } from "../../bridge/types";
import type { Span } from "./anchoring";

export interface Mark extends Span {
  id: string;
  color: HighlightColor;
}

// The offset of the boundary point (node, offset) in the text of `root`.
export function textOffset(root: Node, node: Node, offset: number): number {
  const range = document.createRange();
  range.setStart(root, 0);
  range.setEnd(node, offset);
  return range.toString().length;
}

// Where wrapping a text node in an element would break the structure it stands in (white space
// between rows, list items or options), or where HTML elements do not belong (SVG text).
const structural = new Set(["TABLE", "THEAD", "TBODY", "TFOOT", "TR", "COLGROUP", "UL", "OL", "DL", "SELECT", "OPTGROUP"]);

function wrappable(text: Text): boolean {
  const parent = text.parentElement;
  if (!parent || parent.namespaceURI !== "http://www.w3.org/1999/xhtml") return false;
  return !structural.has(parent.tagName) && /\S/.test(text.data);
}

interface Segment extends Span {
  mark: Mark;
}

// The text cut where any highlight begins or ends; each piece under some highlight goes to the one
// that comes last in `marks` (the newest lies on top).
function segments(marks: readonly Mark[]): Segment[] {
  const points = [...new Set(marks.flatMap((mark) => [mark.start, mark.end]))].sort((a, b) => a - b);
  const byStart = marks.map((mark, order) => ({ mark, order })).sort((a, b) => a.mark.start - b.mark.start);
  const active: { mark: Mark; order: number }[] = [];
  const out: Segment[] = [];
  let next = 0;
  for (let i = 0; i + 1 < points.length; i += 1) {
    const start = points[i]!;
    const end = points[i + 1]!;
    while (next < byStart.length && byStart[next]!.mark.start <= start) active.push(byStart[next++]!);
    for (let j = active.length - 1; j >= 0; j -= 1) if (active[j]!.mark.end <= start) active.splice(j, 1);
    if (active.length === 0) continue;
    const top = active.reduce((a, b) => (b.order > a.order ? b : a)).mark;
    const last = out.at(-1);
    if (last && last.mark === top && last.end === start) last.end = end;
    else out.push({ start, end, mark: top });
  }
  return out;
}

function markElement(mark: Mark): HTMLElement {
  const element = document.createElement("mark");
  element.className = "note-mark";
  element.dataset.noteId = mark.id;
  element.dataset.color = mark.color;
  return element;
}

// Wraps each highlight's span of the text of `root`; the returned function takes the wrapping off
// again, leaving the text nodes as they were.
export function paintMarks(root: HTMLElement, marks: readonly Mark[]): () => void {
  const pieces = segments(marks.filter((mark) => mark.end > mark.start));
  if (pieces.length === 0) return () => {};
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node as Text);

  const made: HTMLElement[] = [];
  let at = 0;
  let piece = 0;
  for (const text of texts) {
    const length = text.data.length;
    const from = at;
    at += length;
    if (!wrappable(text)) {
      while (piece < pieces.length && pieces[piece]!.end <= at) piece += 1;
      continue;
    }
    let node = text;
    let nodeStart = from;
    while (piece < pieces.length && pieces[piece]!.start < at) {
      const { start, end, mark } = pieces[piece]!;
      const cutStart = Math.max(start, nodeStart) - nodeStart;
      const cutEnd = Math.min(end, at) - nodeStart;
      if (cutEnd > cutStart) {
        const inside = cutStart > 0 ? node.splitText(cutStart) : node;
        const after = cutEnd - cutStart < inside.data.length ? inside.splitText(cutEnd - cutStart) : null;
        const element = markElement(mark);
        inside.replaceWith(element);
        element.append(inside);
        made.push(element);
        if (!after) break;
        node = after;
        nodeStart += cutEnd;
      }
      if (end > at) break;
      piece += 1;
    }
  }

  return () => {
    const parents = new Set<Node>();
    for (const element of made) {
      const parent = element.parentNode;
      if (!parent || !root.contains(element)) continue;
      element.replaceWith(...element.childNodes);
      parents.add(parent);
    }
    for (const parent of parents) parent.normalize();
  };
}

// The highlight under a click, if any.
export function markAt(target: EventTarget | null): HTMLElement | null {
  return target instanceof Element ? target.closest<HTMLElement>("mark.note-mark") : null;
}

// Brings the highlight into the middle of its scrolling area and makes it flash once.
export function revealMark(root: HTMLElement, id: string): boolean {
  const marks = [...root.querySelectorAll<HTMLElement>("mark.note-mark")].filter((mark) => mark.dataset.noteId === id);
  if (marks.length === 0) return false;
  marks[0]!.scrollIntoView({ block: "center", inline: "nearest" });
  for (const mark of marks) {
    mark.classList.remove("note-mark-flash");
    void mark.offsetWidth;
    mark.classList.add("note-mark-flash");
  }
  return true;
}
