// Places inside a shown chapter: where a link's fragment, a heading, a line or a search match lies
// in the chapter view, and scrolling the content area to it.
import type { ChapterPlace } from "../books/types";
import { textNodes } from "./searchText";

function rangeOf(node: Node): Range {
  const range = node.ownerDocument!.createRange();
  range.selectNode(node);
  return range;
}

// The span of `chapterText` from `offset`: the chapter's text nodes are joined by one space each.
function textRange(body: Element, nodes: readonly Text[], offset: number, length: number): Range | null {
  const range = body.ownerDocument.createRange();
  let start = 0;
  let begun = false;
  for (const node of nodes) {
    const end = start + node.length;
    if (!begun && offset <= end) {
      range.setStart(node, Math.max(0, offset - start));
      begun = true;
    }
    if (begun && offset + length <= end) {
      range.setEnd(node, Math.max(0, offset + length - start));
      return range;
    }
    start = end + 1;
  }
  return null;
}

// Finds places in one chapter body, many at a time: its ids, headings and text nodes are each
// gathered once, on the first place that needs them. Null for a place the chapter does not have.
export function placeLocator(body: Element): (place: ChapterPlace) => Range | null {
  let ids: Map<string, Element> | undefined;
  let headings: NodeListOf<Element> | undefined;
  let nodes: Text[] | undefined;
  const idsOf = () => {
    if (ids) return ids;
    ids = new Map();
    for (const element of body.querySelectorAll("[id], a[name]")) {
      const id = element.id || element.getAttribute("name") || "";
      if (!ids.has(id)) ids.set(id, element);
    }
    return ids;
  };
  return (place) => {
    if ("id" in place) {
      const element = idsOf().get(place.id);
      return element ? rangeOf(element) : null;
    }
    if ("heading" in place) {
      const heading = (headings ??= body.querySelectorAll("h1, h2, h3, h4, h5, h6"))[place.heading];
      return heading ? rangeOf(heading) : null;
    }
    nodes ??= textNodes(body);
    if ("line" in place) {
      const line = nodes[place.line];
      return line ? rangeOf(line) : null;
    }
    return textRange(body, nodes, place.offset, place.length);
  };
}

// The part of the chapter body that `place` names; null when the chapter has no such place.
export function placeRange(body: Element, place: ChapterPlace): Range | null {
  return placeLocator(body)(place);
}

// Scrolls `area` so that `range` stands near its top, or a third down for a match, so that the
// lines before it show.
export function scrollToRange(area: HTMLElement, range: Range, { match }: { match: boolean }): void {
  const target = typeof range.getBoundingClientRect === "function" ? range.getBoundingClientRect() : null;
  if (!target) return;
  const margin = match ? area.clientHeight / 3 : 16;
  area.scrollTop += target.top - area.getBoundingClientRect().top - margin;
}

const matchHighlight = "reader-search-match";

// Marks a search match in the chapter where the engine can mark a range without changing the
// chapter's elements; answers how to take the mark off.
export function markMatch(range: Range): () => void {
  const highlights = typeof CSS !== "undefined" ? CSS.highlights : undefined;
  if (!highlights || typeof Highlight === "undefined") return () => {};
  highlights.set(matchHighlight, new Highlight(range));
  return () => highlights.delete(matchHighlight);
}
