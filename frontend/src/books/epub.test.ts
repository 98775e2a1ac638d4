import { afterEach, describe, expect, it, vi } from "vitest";

import { translate } from "../i18n/translate";
import { loadBook } from "./loadBook";
import { dataUrlOf, serveArchive } from "./testing";
import type { LoadedText, LoadInput, LoadOptions } from "./types";

const work: LoadInput = {
  url: "/__vellora/book/e1/source",
  format: "EPUB",
  title: "书",
  category: "书籍",
  cover: null,
  page: 1,
};

const container = (path: string) => `<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="${path}" media-type="application/oebps-package+xml"/></rootfiles>
</container>`;

const xhtml = (head: string, body: string) => `<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">
<head>${head}</head><body>${body}</body></html>`;

// EPUB 3: a cover-image property, a navigation document, a spine that names an id without an item
// and an item whose file is missing before its first readable chapter.
const epub3 = {
  mimetype: "application/epub+zip",
  "META-INF/container.xml": container("OEBPS/content.opf"),
  "OEBPS/content.opf": `<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0">
  <manifest>
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
    <item id="art" href="Images/cover.jpg" media-type="image/jpeg" properties="cover-image svg"/>
    <item id="lost" href="Text/lost.xhtml" media-type="application/xhtml+xml"/>
    <item id="one" href="Text/one.xhtml" media-type="application/xhtml+xml"/>
    <item id="two" href="Text/chapter%20two.xhtml" media-type="application/xhtml+xml"/>
    <item id="three" href="Text/three.xhtml" media-type="application/xhtml+xml"/>
  </manifest>
  <spine>
    <itemref idref="ghost"/><itemref idref="lost"/><itemref idref="one"/><itemref idref="two"/><itemref idref="three"/>
  </spine>
</package>`,
  "OEBPS/nav.xhtml": xhtml("<title>Contents</title>", "<nav><h1>Contents</h1></nav>"),
  "OEBPS/Images/cover.jpg": "cover",
  "OEBPS/Images/my pic.png": "picture",
  "OEBPS/Text/one.xhtml": xhtml(
    "<title>Ignored</title><style>p { color: red }</style><link rel='stylesheet' href='x.css'/>",
    `<h2 style="color: red">  The
      Opening </h2>
<script>alert(1)</script>
<p onclick="alert(2)" style="font-size: 40px">Text <a href="https://example.com" target="_blank">outside</a></p>
<img src="../Images/my%20pic.png" srcset="big.png 2x" alt="pic"/>
<img src="../Images/my%20pic.png#again" alt="again"/>
<img src="https://example.com/track.png" alt="tracker"/>
<img src="../Images/absent.png" alt="absent"/>
<svg xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 600 800">
  <image width="600" height="800" xlink:href="../Images/cover.jpg"/>
</svg>
<iframe src="https://example.com"></iframe><form><input value="x"/></form>`,
  ),
  "OEBPS/Text/chapter two.xhtml": xhtml("<title>Second Part</title>", "<p>No heading here.</p>"),
  "OEBPS/Text/three.xhtml": xhtml("", "<p>Neither heading nor title.</p>"),
};

// EPUB 2: prefixed elements and a cover named by a meta element.
const epub2 = {
    "META-INF/container.xml": container("content.opf"),
    "content.opf": `<?xml version="1.0"?>
<opf:package xmlns:opf="http://www.idpf.org/2007/opf" version="2.0">
<opf:metadata><opf:meta name="cover" content="front"/></opf:metadata>
<opf:manifest>
  <opf:item id="front" href="images/front.png" media-type="image/png"/>
  <opf:item id="c1" href="c1.html" media-type="application/xhtml+xml"/>
</opf:manifest>
<opf:spine toc="ncx"><opf:itemref idref="c1"/></opf:spine>
</opf:package>`,
    "images/front.png": "front",
    "c1.html": xhtml("", "<h3>Only</h3>"),
};

async function loadEpub(entries: Record<string, string>, options: LoadOptions = {}) {
  await serveArchive(entries);
  return (await loadBook(work, options)) as LoadedText;
}

function chapterBody(book: LoadedText, index: number) {
  const body = document.createElement("body");
  body.innerHTML = book.chapters[index]!.html;
  return body;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("EPUB", () => {
  it("follows the spine, skipping ids without an item and missing files", async () => {
    const book = await loadEpub(epub3, { t: (key, ...args) => translate("en", key, args) });
    expect(book.kind).toBe("text");
    expect(book.total).toBe(3);
    expect(book.chapters.map((chapter) => chapter.title)).toEqual(["The Opening", "Second Part", "Chapter 3"]);
    expect(chapterBody(book, 1).textContent).toBe("No heading here.");
    expect(book.cover).toBe(dataUrlOf("image/jpeg", "cover"));
  });

  it("cleans a chapter and points its images at the archive's files", async () => {
    const server = await serveArchive(epub3);
    const body = chapterBody((await loadBook(work)) as LoadedText, 0);

    expect(body.querySelector("script, style, link, iframe, form, input")).toBeNull();
    expect(body.querySelector("[onclick], [style], [srcset]")).toBeNull();
    const link = body.querySelector("a")!;
    expect([link.textContent, link.getAttribute("href"), link.getAttribute("target")]).toEqual(["outside", null, null]);

    const images = Array.from(body.querySelectorAll("img"), (img) => [img.alt, img.getAttribute("src")]);
    expect(images).toEqual([
      ["pic", server.addressOf("OEBPS/Images/my pic.png", "e1")],
      ["again", server.addressOf("OEBPS/Images/my pic.png", "e1")],
    ]);

    const svg = body.querySelector("svg")!;
    const image = svg.querySelector("image")!;
    expect(svg.getAttribute("viewBox")).toBe("0 0 600 800");
    expect(image.getAttribute("href")).toBe(server.addressOf("OEBPS/Images/cover.jpg", "e1"));
    expect(image.getAttribute("width")).toBe("600");
    expect(image.hasAttribute("xlink:href")).toBe(false);
  });

  it.each([
    ["well-formed XHTML with self-closed tags", xhtml('<title/><script src="a.js"/>', "<h1>One</h1><p>kept<br/>too</p>")],
    ["HTML that is not well-formed", "<html><head><title>One</title></head><body><h1>One</h1><p>kept<br>too</body></html>"],
  ])("reads a chapter of %s whole", async (_, chapter) => {
    const book = await loadEpub({ ...epub3, "OEBPS/Text/one.xhtml": chapter });
    const body = chapterBody(book, 0);
    expect(book.chapters[0]!.title).toBe("One");
    expect(body.querySelector("script")).toBeNull();
    expect(body.textContent).toContain("kepttoo");
    expect(body.querySelector("p br")).not.toBeNull();
    expect(book.chapters[0]!.html).not.toContain("xmlns");
  });

  it("reads only the first readable chapter, but still the cover, when asked for the first only", async () => {
    const book = await loadEpub(epub3, { firstOnly: true });
    expect(book.chapters.map((chapter) => chapter.title)).toEqual(["The Opening"]);
    expect(book.total).toBe(1);
    expect(book.cover).toBe(dataUrlOf("image/jpeg", "cover"));
  });

  it("reads an EPUB 2 package with prefixed elements and a cover named by a meta element", async () => {
    const book = await loadEpub(epub2);
    expect(book.chapters.map((chapter) => chapter.title)).toEqual(["Only"]);
    expect(book.cover).toBe(dataUrlOf("image/png", "front"));
  });

  it.each([
    ["without a container file", { "content.opf": "<package/>" }, "EPUB 缺少 META-INF/container.xml，文件可能已损坏。"],
    [
      "whose container names no package",
      { "META-INF/container.xml": "<container><rootfiles/></container>" },
      "EPUB 的内容索引无法读取。",
    ],
    [
      "whose package is missing",
      { "META-INF/container.xml": container("OEBPS/content.opf") },
      "EPUB 的内容索引无法读取。",
    ],
    [
      "whose spine has nothing to read",
      {
        "META-INF/container.xml": container("content.opf"),
        "content.opf": `<package>
  <manifest><item id="a" href="a.xhtml"/></manifest>
  <spine><itemref idref="a"/><itemref idref="b"/></spine>
</package>`,
      },
      "这个 EPUB 没有可阅读的章节。",
    ],
  ])("fails for an EPUB %s", async (_, entries, message) => {
    await expect(loadEpub(entries)).rejects.toThrow(message);
  });
});

describe("EPUB chapters from the content server", () => {
  it("keeps out addresses other than the archive's own entries", async () => {
    const chapter = xhtml("", '<img src="/__vellora/book/other/entry/0" alt="other"/><img src="a.png" alt="own"/>');
    const server = await serveArchive({ ...epub2, "c1.html": chapter, "a.png": "own" });
    const html = ((await loadBook(work)) as LoadedText).chapters[0]!.html;
    expect(html).toBe(`<img src="${server.addressOf("a.png", "e1")}" alt="own">`);
  });

  it("asks for at most eight chapters at a time", async () => {
    const numbers = Array.from({ length: 20 }, (_, n) => n + 1);
    const book: Record<string, string> = {
      "META-INF/container.xml": container("content.opf"),
      "content.opf": `<package><manifest>${numbers.map((n) => `<item id="c${n}" href="${n}.xhtml"/>`).join("")}</manifest>
<spine>${numbers.map((n) => `<itemref idref="c${n}"/>`).join("")}</spine></package>`,
    };
    for (const n of numbers) book[`${n}.xhtml`] = xhtml("", `<h1>Part ${n}</h1>`);
    const server = await serveArchive(book);
    let inFlight = 0;
    let most = 0;
    vi.stubGlobal("fetch", async (url: string) => {
      most = Math.max(most, ++inFlight);
      await new Promise((done) => setTimeout(done, 1));
      inFlight -= 1;
      return server.fetch(url);
    });
    const loaded = (await loadBook(work)) as LoadedText;
    expect(loaded.chapters.map((chapter) => chapter.title)).toEqual(numbers.map((n) => `Part ${n}`));
    expect(most).toBe(8);
  });

  it("reads the chapters in spine order, and a chapter that cannot be unpacked fails the load", async () => {
    const server = await serveArchive(epub3);
    await loadBook(work);
    const chapters = ["OEBPS/Text/one.xhtml", "OEBPS/Text/chapter two.xhtml", "OEBPS/Text/three.xhtml"];
    const asked = server.asked();
    const firstChapter = asked.indexOf(server.addressOf(chapters[0]!, "e1"));
    expect(asked.slice(firstChapter, firstChapter + 3)).toEqual(chapters.map((name) => server.addressOf(name, "e1")));

    await serveArchive(epub3, { damaged: ["OEBPS/Text/three.xhtml"] });
    await expect(loadBook(work)).rejects.toThrow(new Error("CRC error"));
  });
});
