import { afterEach, describe, expect, it, vi } from "vitest";

import { translate } from "../i18n/translate";
import { maxContentsDepth, type OutlineDocument, type OutlineItem, pdfContents } from "./contents";
import { loadBook } from "./loadBook";
import { serveArchive } from "./testing";
import { loadText } from "./text";
import type { ContentsEntry, LoadedText } from "./types";

// An entry as [title, target, place?] followed by its children.
type Shape = [string, number | null, ...unknown[]];

function shape(entries: readonly ContentsEntry[]): Shape[] {
  return entries.map((entry) => {
    const head: Shape = entry.place ? [entry.title, entry.target, entry.place] : [entry.title, entry.target];
    return entry.children.length ? [...head, shape(entry.children)] : head;
  });
}

function depthOf(entries: readonly ContentsEntry[]): number {
  let depth = 0;
  for (let level = entries; level.length > 0; level = level.flatMap((entry) => entry.children)) depth++;
  return depth;
}

function count(entries: readonly ContentsEntry[]): number {
  return entries.reduce((sum, entry) => sum + 1 + count(entry.children), 0);
}

afterEach(() => {
  vi.unstubAllGlobals();
});

const container = `<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf"/></rootfiles></container>`;

const chapter = (title: string) =>
  `<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>${title}</title></head>` +
  `<body><h1 id="top">${title}</h1><p id="later">…</p></body></html>`;

// A package of three chapters (one under a folder with a space in its name), a file that is not in
// the spine, and the given navigation document and NCX.
function epub({ nav, ncx }: { nav?: string; ncx?: string }) {
  const manifest = [
    nav && `<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>`,
    ncx && `<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>`,
    `<item id="a" href="text/a.xhtml" media-type="application/xhtml+xml"/>`,
    `<item id="b" href="text/my%20b.xhtml" media-type="application/xhtml+xml"/>`,
    `<item id="c" href="text/c.xhtml" media-type="application/xhtml+xml"/>`,
    `<item id="extra" href="text/extra.xhtml" media-type="application/xhtml+xml"/>`,
  ].join("");
  return {
    mimetype: "application/epub+zip",
    "META-INF/container.xml": container,
    "OEBPS/content.opf":
      `<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><manifest>${manifest}</manifest>` +
      `<spine${ncx ? ' toc="ncx"' : ""}><itemref idref="a"/><itemref idref="b"/><itemref idref="c"/></spine></package>`,
    "OEBPS/text/a.xhtml": chapter("Alpha"),
    "OEBPS/text/my b.xhtml": chapter("Beta"),
    "OEBPS/text/c.xhtml": chapter("Gamma"),
    "OEBPS/text/extra.xhtml": chapter("Extra"),
    ...(nav && { "OEBPS/nav.xhtml": nav }),
    ...(ncx && { "OEBPS/toc.ncx": ncx }),
  };
}

const navDocument = (list: string, type = "toc") =>
  `<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">` +
  `<head><title>Nav</title></head><body><nav epub:type="landmarks"><ol><li><a href="text/c.xhtml">Landmark</a></li></ol></nav>` +
  `<nav epub:type="${type}"><h1>Contents</h1><ol>${list}</ol></nav></body></html>`;

const ncxDocument = (points: string) =>
  `<?xml version="1.0" encoding="UTF-8"?><ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">` +
  `<head/><docTitle><text>T</text></docTitle><navMap>${points}</navMap></ncx>`;

const point = (label: string, src: string, inner = "") =>
  `<navPoint id="p${Math.random().toString(36).slice(2)}"><navLabel><text>${label}</text></navLabel><content src="${src}"/>${inner}</navPoint>`;

// Lists nested `levels` deep, one entry on each level, all leading to chapter 1.
const nestedNav = (levels: number): string =>
  levels === 0 ? "" : `<li><a href="text/a.xhtml">L${levels}</a>${levels > 1 ? `<ol>${nestedNav(levels - 1)}</ol>` : ""}</li>`;

async function epubContents(files: Record<string, string>) {
  await serveArchive(files);
  const book = (await loadBook({ url: "/__vellora/book/e1/source", format: "EPUB", title: "书", category: "书籍", cover: null, page: 1 })) as LoadedText;
  return book.contents!();
}

describe("an EPUB's own contents", () => {
  it.each<[string, { nav?: string; ncx?: string }, Shape[]]>([
    [
      "a navigation document: nesting, fragments, a heading without a link, missing and outside targets",
      {
        nav: navDocument(
          `<li><a href="text/a.xhtml">Alpha</a><ol><li><a href="text/a.xhtml#later">Later</a></li></ol></li>` +
            `<li><span>Part Two</span><ol><li><a href="text/my%20b.xhtml#top">Beta</a></li><li><a href="text/c.xhtml">Gamma</a></li></ol></li>` +
            `<li><a href="text/gone.xhtml">Gone</a></li><li><a href="text/extra.xhtml">Not in the spine</a></li>` +
            `<li><a href="https://example.com/">Outside</a></li>`,
        ),
      },
      [
        ["Alpha", 1, [["Later", 1, { id: "later" }]]],
        ["Part Two", 2, { id: "top" }, [["Beta", 2, { id: "top" }], ["Gamma", 3]]],
        ["Gone", null],
        ["Not in the spine", null],
        ["Outside", null],
      ],
    ],
    [
      "titles with markup, as text only",
      {
        nav: navDocument(
          `<li><a href="text/a.xhtml"><span>第一章</span> <em>出发</em><img src="x.png" alt="icon"/></a></li>` +
            `<li><a href="text/c.xhtml">  Gamma &amp;
              Delta </a></li><li><a href="text/c.xhtml" title="Only a title"><img src="x.png" alt=""/></a></li>`,
        ),
      },
      [["第一章 出发", 1], ["Gamma & Delta", 3], ["Only a title", 3]],
    ],
    [
      "an NCX of EPUB 2, whose labels may carry escaped markup",
      { ncx: ncxDocument(point("One", "text/a.xhtml", point("&lt;i&gt;Two&lt;/i&gt;", "text/my%20b.xhtml#later")) + point("Missing", "text/none.xhtml")) },
      [["One", 1, [["Two", 2, { id: "later" }]]], ["Missing", null]],
    ],
    [
      "the NCX when the navigation document lists nothing",
      { nav: navDocument("", "toc"), ncx: ncxDocument(point("From the NCX", "text/c.xhtml")) },
      [["From the NCX", 3]],
    ],
    ["the chapters by their titles when the book has neither", {}, [["Alpha", 1], ["Beta", 2], ["Gamma", 3]]],
  ])("reads %s", async (_case, parts, expected) => {
    expect(shape(await epubContents(epub(parts)))).toEqual(expected);
  });

  it("lists entries nested deeper than the last level on it, in reading order", async () => {
    const entries = await epubContents(epub({ nav: navDocument(nestedNav(14)) }));
    expect(depthOf(entries)).toBe(maxContentsDepth);
    let deepest = entries;
    for (let level = 1; level < maxContentsDepth; level++) deepest = deepest[0]!.children;
    expect(deepest.map((entry) => entry.title)).toEqual(["L5", "L4", "L3", "L2", "L1"]);
  });

  it("reads 10,000 entries", async () => {
    const list = Array.from({ length: 10_000 }, (_, n) => `<li><a href="text/c.xhtml#p${n}">Entry ${n}</a></li>`).join("");
    const entries = await epubContents(epub({ nav: navDocument(list) }));
    expect(entries).toHaveLength(10_000);
    expect(entries[9_999]).toEqual({ title: "Entry 9999", target: 3, place: { id: "p9999" }, children: [] });
  });

  it("reads the contents only when asked, and once", async () => {
    const server = await serveArchive(epub({ nav: navDocument(`<li><a href="text/a.xhtml">Alpha</a></li>`) }));
    const book = (await loadBook({ url: "/__vellora/book/e1/source", format: "EPUB", title: "书", category: "书籍", cover: null, page: 1 })) as LoadedText;
    const navAddress = server.addressOf("OEBPS/nav.xhtml", "e1");
    expect(server.asked()).not.toContain(navAddress);
    await book.contents!();
    await book.contents!();
    expect(server.asked().filter((url) => url === navAddress)).toHaveLength(1);
  });
});

// A PDF of `numPages` pages whose page objects are numbered 100 + index; "named" destinations are
// those of `names`.
function outlineDocument(outline: OutlineItem[], names: Record<string, unknown[]> = {}, numPages = 5): OutlineDocument {
  return {
    numPages,
    getOutline: async () => outline,
    getDestination: async (name) => names[name] ?? null,
    getPageIndex: async ({ num }) => {
      if (num < 100 || num >= 100 + numPages) throw new Error("Invalid pageIndex request.");
      return num - 100;
    },
  };
}

const item = (title: string, dest: OutlineItem["dest"], items: OutlineItem[] = [], url: string | null = null): OutlineItem => ({
  title,
  dest,
  url,
  items,
});
const page = (index: number) => [{ num: 100 + index, gen: 0 }, { name: "XYZ" }, 0, 800, null];

describe("a PDF's outline", () => {
  it.each<[string, OutlineItem[], Shape[]]>([
    ["explicit and named destinations", [item("One", page(0)), item("Three", "third")], [["One", 1], ["Three", 3]]],
    [
      "broken destinations, left out with their entries moved up",
      [item("No such name", "nowhere", [item("Kept", page(1))]), item("Not a page", [{ num: 7, gen: 0 }]), item("Garbage", ["x"])],
      [["Kept", 2]],
    ],
    ["a page number beyond the last page, listed as leading nowhere", [item("Page 2", [1]), item("Page 99", [98])], [["Page 2", 2], ["Page 99", null]]],
    ["a web address, left out", [item("Site", null, [], "https://example.com"), item("Five", page(4))], [["Five", 5]]],
    ["a heading without a destination, leading where its first entry leads", [item("Part", null, [item("A", page(3))])], [["Part", 4, [["A", 4]]]]],
    ["titles with markup and white space", [item("  <b>Bold</b>\n title ", page(0)), item("   ", page(1))], [["Bold title", 1]]],
  ])("reads %s", async (_case, outline, expected) => {
    expect(shape(await pdfContents(outlineDocument(outline, { third: page(2) })))).toEqual(expected);
  });

  it("asks for each page object once, and flattens nesting below the last level", async () => {
    let nested = item("deepest", page(1));
    for (let level = 20; level > 0; level--) nested = item(`level ${level}`, page(1), [nested]);
    const document = outlineDocument([nested, ...Array.from({ length: 10_000 }, (_, n) => item(`Entry ${n}`, page(n % 5)))]);
    const asked = vi.spyOn(document, "getPageIndex");
    const entries = await pdfContents(document);
    expect(asked).toHaveBeenCalledTimes(5);
    expect(depthOf(entries)).toBe(maxContentsDepth);
    expect(count(entries)).toBe(21 + 10_000);
  });

  it("has no contents without an outline", async () => {
    expect(await pdfContents({ ...outlineDocument([]), getOutline: async () => null })).toEqual([]);
  });
});

const english = (key: string, ...args: (string | number)[]) => translate("en", key, args);

describe("a text's chapter titles", () => {
  it("finds volume and chapter lines of a plain text, each as its line of its chapter", () => {
    const text = [
      "第一卷 风起",
      "第一章 出发\n清晨的海风。",
      "正文里提到第二章的事，这一行太长也不是标题，因为它一直说下去说下去说下去说下去。",
      "第二章　灯塔 & <港口>",
      `${"长".repeat(2600)}`,
      "Chapter 3\nThe end.",
      "第二卷 归来",
      "尾声",
    ].join("\n\n");
    const book = loadText(new TextEncoder().encode(text), { markdown: false, title: "书名", t: english });
    return book.contents!().then((entries) => {
      expect(shape(entries)).toEqual([
        [
          "第一卷 风起",
          1,
          { line: 0 },
          [
            ["第一章 出发", 1, { line: 1 }],
            ["第二章 灯塔 & <港口>", 1, { line: 4 }],
            ["Chapter 3", 3, { line: 0 }],
          ],
        ],
        ["第二卷 归来", 3, { line: 2 }, [["尾声", 3, { line: 3 }]]],
      ]);
    });
  });

  it("nests Markdown headings by level, each as its heading of its chapter", async () => {
    const text = "# Book\n\nintro\n\n## One *first*\n\ntext\n\n### Detail\n\n## Two\n\n#### Deep under two";
    const book = loadText(new TextEncoder().encode(text), { markdown: true, title: "书名", t: english });
    expect(shape(await book.contents!())).toEqual([
      [
        "Book",
        1,
        { heading: 0 },
        [
          ["One first", 1, { heading: 1 }, [["Detail", 1, { heading: 2 }]]],
          ["Two", 1, { heading: 3 }, [["Deep under two", 1, { heading: 4 }]]],
        ],
      ],
    ]);
  });

  it("has no contents when no line reads as a title", async () => {
    const book = loadText(new TextEncoder().encode("只是一段文字。\n\n又一段。"), { markdown: false, title: "书名", t: english });
    expect(await book.contents!()).toEqual([]);
  });
});
