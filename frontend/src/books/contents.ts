// Tables of contents as the works give them, turned into one shape: plain-text titles, at most
// `maxContentsDepth` levels, each entry leading to a page or chapter or marked as leading nowhere.
import type { ChapterPlace, ContentsEntry } from "./types";

export const maxContentsDepth = 10;

// What a source node of a table of contents says of itself. `target` undefined: the node links
// nowhere (a heading over its entries), and leads where its first entry leads.
export interface SourceEntry {
  title: string;
  target: number | null | undefined;
  place?: ChapterPlace;
}

interface Building {
  entry: ContentsEntry;
  linked: boolean;
}

// The entries of a tree of source nodes, read without recursion (a hostile file may nest without
// end). A node for which `entryOf` gives nothing is left out and its entries take its place;
// entries deeper than the last level are listed on it, in reading order.
export function buildContents<S>(
  roots: readonly S[],
  childrenOf: (node: S) => readonly S[],
  entryOf: (node: S) => SourceEntry | null,
): ContentsEntry[] {
  const top: ContentsEntry[] = [];
  const made: Building[] = [];
  const stack: { node: S; into: ContentsEntry[]; depth: number }[] = [];
  const push = (nodes: readonly S[], into: ContentsEntry[], depth: number) => {
    for (let at = nodes.length - 1; at >= 0; at--) stack.push({ node: nodes[at] as S, into, depth });
  };
  push(roots, top, 1);
  for (let next = stack.pop(); next; next = stack.pop()) {
    const { node, into, depth } = next;
    const source = entryOf(node);
    if (!source) {
      push(childrenOf(node), into, depth);
      continue;
    }
    const entry: ContentsEntry = { title: source.title, target: source.target ?? null, children: [] };
    if (source.place) entry.place = source.place;
    into.push(entry);
    made.push({ entry, linked: source.target !== undefined });
    if (depth < maxContentsDepth) push(childrenOf(node), entry.children, depth + 1);
    else push(childrenOf(node), into, depth);
  }
  // Children come after their parent in `made`: going backwards, a heading's first entry already
  // knows where it leads.
  for (let at = made.length - 1; at >= 0; at--) {
    const { entry, linked } = made[at] as Building;
    if (linked) continue;
    const first = entry.children.find((child) => child.target !== null);
    if (!first) continue;
    entry.target = first.target;
    if (first.place) entry.place = first.place;
  }
  return top;
}

// A title as text only: markup in it is read as HTML and only its words are kept, and runs of
// white space become one space.
export function plainTitle(text: string | null | undefined): string {
  if (!text) return "";
  let plain = text;
  if (/<[a-z!/?]/i.test(text) || text.includes("&")) {
    const holder = document.implementation.createHTMLDocument("");
    holder.body.innerHTML = text;
    plain = holder.body.textContent ?? "";
  }
  return plain.replace(/\s+/g, " ").trim();
}

// Elements of a document are matched by local name, whatever their namespace. Walked by sibling:
// some engines find a child of a collection by counting from the first.
function childElements(parent: Element, localName?: string): Element[] {
  const found: Element[] = [];
  for (let child = parent.firstElementChild; child; child = child.nextElementSibling) {
    if (!localName || child.localName === localName) found.push(child);
  }
  return found;
}

function hasWord(value: string | null, word: string): boolean {
  return (value ?? "").split(/\s+/).includes(word);
}

const opsNamespace = "http://www.idpf.org/2007/ops";

// Where a link of a navigation document or NCX leads: the chapter of its file, and the element
// its fragment names.
export type LinkResolver = (href: string) => { target: number | null; place?: ChapterPlace };

// An EPUB 3 navigation document: the list of its "toc" navigation (or of its first one).
export function navContents(nav: Document, resolve: LinkResolver): ContentsEntry[] {
  const navs = Array.from(nav.getElementsByTagNameNS("*", "nav"));
  const toc =
    navs.find((element) => hasWord(element.getAttributeNS(opsNamespace, "type") ?? element.getAttribute("epub:type"), "toc")) ??
    navs[0];
  const list = toc && childElements(toc, "ol")[0];
  if (!list) return [];
  const itemsOf = (item: Element) => {
    const nested = childElements(item, "ol")[0];
    return nested ? childElements(nested, "li") : [];
  };
  return buildContents(childElements(list, "li"), itemsOf, (item) => {
    const label = childElements(item).find((child) => child.localName === "a" || child.localName === "span");
    if (!label) return null;
    const title = plainTitle(label.textContent) || plainTitle(label.getAttribute("title"));
    if (!title) return null;
    const href = label.localName === "a" ? label.getAttribute("href") : null;
    return { title, ...(href === null ? { target: undefined } : resolve(href)) };
  });
}

// An EPUB 2 NCX: the points of its navigation map.
export function ncxContents(ncx: Document, resolve: LinkResolver): ContentsEntry[] {
  const map = ncx.getElementsByTagNameNS("*", "navMap")[0];
  if (!map) return [];
  return buildContents(
    childElements(map, "navPoint"),
    (point) => childElements(point, "navPoint"),
    (point) => {
      const label = childElements(point, "navLabel")[0];
      const title = plainTitle(label && childElements(label, "text")[0]?.textContent);
      if (!title) return null;
      const src = childElements(point, "content")[0]?.getAttribute("src");
      return { title, ...(src ? resolve(src) : { target: undefined }) };
    },
  );
}

// A nesting of headings by their levels: each heading holds the following ones of deeper levels.
export function nestHeadings(headings: readonly (SourceEntry & { level: number })[]): ContentsEntry[] {
  interface Node {
    heading: SourceEntry;
    children: Node[];
  }
  const top: Node[] = [];
  const open: { level: number; node: Node }[] = [];
  for (const heading of headings) {
    while (open.length > 0 && (open.at(-1) as { level: number }).level >= heading.level) open.pop();
    const node = { heading, children: [] };
    (open.at(-1)?.node.children ?? top).push(node);
    open.push({ level: heading.level, node });
  }
  return buildContents(top, (node) => node.children, (node) => node.heading);
}

const headingElement = /<h([1-6])\b[^>]*>([\s\S]*?)<\/h\1\s*>/gi;

// Markdown: the headings of the chapters' HTML, each found again as the chapter's n-th heading.
export function markdownContents(chapters: readonly { html: string }[]): ContentsEntry[] {
  const headings: (SourceEntry & { level: number })[] = [];
  chapters.forEach(({ html }, index) => {
    let count = 0;
    for (const [, level, inner] of html.matchAll(headingElement)) {
      const title = plainTitle(inner);
      const place = { heading: count++ };
      if (title) headings.push({ title, level: Number(level), target: index + 1, place });
    }
  });
  return nestHeadings(headings);
}

const cjkNumber = "0-9０-９零〇一二两三四五六七八九十百千万";
const volumeLine = new RegExp(`^(?:第[\\s　]*[${cjkNumber}]+[\\s　]*[卷部篇集]|(?:part|book|volume)\\s+[\\divxlc]+\\b|(?:part|book|volume)\\s+[a-z]+$)`, "i");
const chapterLine = new RegExp(
  `^(?:第[\\s　]*[${cjkNumber}]+[\\s　]*[章回节節话話幕]|(?:序章|序言|楔子|引子|前言|后记|後記|尾声|尾聲|终章|終章|番外)|chapter\\s+(?:[\\divxlc]+\\b|[a-z]+$)|(?:prologue|epilogue)$)`,
  "i",
);
const longestTitleLine = 40;

function unescapeHtml(text: string): string {
  return text.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
}

// Plain text: lines that read as volume or chapter titles ("第三章 归来", "Chapter 3"), each found
// again as the chapter's n-th line. Volumes hold the chapters that follow them.
export function plainTextContents(chapters: readonly { html: string }[]): ContentsEntry[] {
  const headings: (SourceEntry & { level: number })[] = [];
  chapters.forEach(({ html }, index) => {
    // A text chapter is paragraphs of escaped lines separated by line breaks: each line is one
    // text node.
    const lines = html.split(/<\/?p>|<br>/).filter((line) => line !== "");
    lines.forEach((line, at) => {
      const title = unescapeHtml(line).replace(/\s+/g, " ").trim();
      if (title.length === 0 || title.length > longestTitleLine) return;
      const level = volumeLine.test(title) ? 1 : chapterLine.test(title) ? 2 : 0;
      if (level) headings.push({ title, level, target: index + 1, place: { line: at } });
    });
  });
  return nestHeadings(headings);
}

// Runs `read` on the first call and answers every later call with its result; a failed read is
// tried again at the next call (the content server may have been busy).
export function once<T>(read: () => Promise<T>): () => Promise<T> {
  let result: Promise<T> | undefined;
  return () => {
    if (!result) {
      const reading = read();
      result = reading;
      reading.catch(() => {
        if (result === reading) result = undefined;
      });
    }
    return result;
  };
}

// What a PDF outline is read through (PDF.js's document).
export interface OutlineItem {
  title: string;
  dest: string | unknown[] | null;
  url?: string | null;
  unsafeUrl?: string;
  items: OutlineItem[];
}

export interface OutlineDocument {
  numPages: number;
  getOutline(): Promise<OutlineItem[] | null>;
  getDestination(name: string): Promise<unknown[] | null>;
  getPageIndex(ref: { num: number; gen: number }): Promise<number>;
}

function isPageReference(value: unknown): value is { num: number; gen: number } {
  return typeof value === "object" && value !== null && Number.isInteger((value as { num: unknown }).num);
}

// A PDF's outline, its destinations resolved to page numbers. Entries whose destination is broken
// (a name the file does not define, a reference that is no page) or lies outside the document (a
// web address) are left out; a destination given as a page number beyond the last page is listed
// as leading nowhere. Only the outline and the objects its destinations name are read.
export async function pdfContents(pdf: OutlineDocument): Promise<ContentsEntry[]> {
  const outline = (await pdf.getOutline()) ?? [];
  const byReference = new Map<string, Promise<number | undefined>>();
  const pageOf = (destination: unknown[] | null): Promise<number | null | undefined> => {
    const [first] = destination ?? [];
    if (Number.isInteger(first)) {
      const index = first as number;
      return Promise.resolve(index >= 0 && index < pdf.numPages ? index + 1 : null);
    }
    if (!isPageReference(first)) return Promise.resolve(undefined);
    const key = `${first.num}R${first.gen}`;
    let page = byReference.get(key);
    if (!page) {
      page = pdf.getPageIndex(first).then(
        (index) => index + 1,
        () => undefined,
      );
      byReference.set(key, page);
    }
    return page;
  };
  // undefined: the item leads nowhere in the document and is left out.
  const resolved = new Map<OutlineItem, number | null | undefined>();
  const waiting: Promise<void>[] = [];
  const all: OutlineItem[] = [...outline];
  for (let at = 0; at < all.length; at++) {
    const item = all[at] as OutlineItem;
    all.push(...(item.items ?? []));
    const { dest } = item;
    if (!dest) continue;
    const destination =
      typeof dest === "string" ? pdf.getDestination(dest).catch(() => null) : Promise.resolve(Array.isArray(dest) ? dest : null);
    waiting.push(destination.then(pageOf).then((page) => void resolved.set(item, page)));
  }
  await Promise.all(waiting);
  return buildContents(
    outline,
    (item) => item.items ?? [],
    (item) => {
      const title = plainTitle(item.title);
      if (!title) return null;
      if (!item.dest) return item.items?.length && !item.url && !item.unsafeUrl ? { title, target: undefined } : null;
      const page = resolved.get(item);
      return page === undefined ? null : { title, target: page };
    },
  );
}
