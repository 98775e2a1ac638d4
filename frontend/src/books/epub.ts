// EPUB: the spine's documents become chapters of sanitised HTML whose images point at the archive's
// entries.
import { type Archive, ArchiveFailure, isImageName, resolveArchivePath } from "./archive";
import { type LinkResolver, navContents, ncxContents, once } from "./contents";
import { sanitizeHtml } from "./sanitize";
import type { Chapter, ContentsEntry, LoadedText, Translator } from "./types";

const xlink = "http://www.w3.org/1999/xlink";

// Elements of a package or container document are matched by local name, whatever their namespace.
function elements(root: Document, localName: string): Element[] {
  return Array.from(root.getElementsByTagNameNS("*", localName));
}

function parseXml(text: string): Document {
  return new DOMParser().parseFromString(text, "application/xml");
}

// Chapters are XHTML, where <title/> or <script src="…"/> is complete; read as HTML, such a tag
// would swallow the rest of the chapter. A chapter that is not well-formed is read as HTML. Either
// way the result is an HTML document, so that its markup is written back as HTML.
function parseChapter(text: string): Document {
  const xhtml = new DOMParser().parseFromString(text, "application/xhtml+xml");
  if (xhtml.getElementsByTagName("parsererror").length > 0 || !xhtml.body) {
    return new DOMParser().parseFromString(text, "text/html");
  }
  const page = document.implementation.createHTMLDocument(xhtml.title);
  page.body.replaceWith(page.importNode(xhtml.body, true));
  return page;
}

// The package document named by the container, and its path in the archive.
async function packageDocument(archive: Archive): Promise<{ opf: Document; opfPath: string }> {
  const container = await archive.text("META-INF/container.xml");
  if (container === undefined) throw new ArchiveFailure("EPUB 缺少 META-INF/container.xml，文件可能已损坏。");
  const opfPath = elements(parseXml(container), "rootfile")[0]?.getAttribute("full-path");
  const opf = opfPath ? await archive.text(opfPath) : undefined;
  if (!opfPath || opf === undefined) throw new ArchiveFailure("EPUB 的内容索引无法读取。");
  return { opf: parseXml(opf), opfPath };
}

function coverItem(opf: Document, items: Map<string, Element>): Element | undefined {
  const byProperty = elements(opf, "item").find((item) =>
    (item.getAttribute("properties") ?? "").split(/\s+/).includes("cover-image"),
  );
  if (byProperty) return byProperty;
  const meta = elements(opf, "meta").find((element) => element.getAttribute("name") === "cover");
  const id = meta?.getAttribute("content");
  return id ? items.get(id) : undefined;
}

async function coverDataUrl(opf: Document, items: Map<string, Element>, opfPath: string, archive: Archive) {
  const href = coverItem(opf, items)?.getAttribute("href");
  const path = href ? resolveArchivePath(opfPath, href) : null;
  return path && isImageName(path) ? archive.dataUrl(path) : undefined;
}

function chapterTitle(page: Document): string {
  const heading = page.querySelector("h1, h2, h3")?.textContent?.replace(/\s+/g, " ").trim();
  return heading || page.title;
}

const removedElements = "script, iframe, object, embed, form, base, meta, link, style, audio, video, source";

// Strips what must not run or load from outside, and points the images at the archive's own files.
function cleanChapter(page: Document, path: string, archive: Archive): void {
  for (const element of page.querySelectorAll(removedElements)) element.remove();
  for (const image of page.querySelectorAll("img, image")) {
    const reference = image.getAttribute("src") || image.getAttribute("href") || image.getAttributeNS(xlink, "href");
    const target = reference ? resolveArchivePath(path, reference) : null;
    const url = target ? archive.address(target) : undefined;
    if (!url) {
      image.remove();
    } else if (image.localName === "img") {
      image.removeAttribute("srcset");
      image.setAttribute("src", url);
    } else {
      image.setAttribute("href", url);
      image.removeAttributeNS(xlink, "href");
    }
  }
  for (const link of page.querySelectorAll("a")) {
    link.removeAttribute("href");
    link.removeAttribute("target");
  }
  for (const element of page.querySelectorAll("[style]")) element.removeAttribute("style");
}

const escapedForPattern = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// Of addresses, only this archive's entries, pictures as data and references within the chapter
// are kept.
function sanitizeChapter(page: Document, archive: Archive): string {
  return sanitizeHtml(page.body.innerHTML, {
    FORBID_TAGS: ["form", "input", "button", "textarea", "select", "style", "link", "iframe"],
    FORBID_ATTR: ["srcset"],
    ADD_DATA_URI_TAGS: ["img"],
    ALLOWED_URI_REGEXP: new RegExp(`^(?:${escapedForPattern(archive.addresses)}|data:image/|#)`, "i"),
  });
}

function decodedFragment(href: string): string {
  const fragment = href.slice(href.indexOf("#") + 1);
  try {
    return decodeURIComponent(fragment);
  } catch {
    return fragment;
  }
}

// What the book's own contents are read against: its package and the path of each chapter made.
interface ContentsSource {
  archive: Archive;
  opf: Document;
  opfPath: string;
  items: Map<string, Element>;
  chapterPaths: readonly string[];
  chapters: readonly Chapter[];
}

// Links of the document at `base` lead to the chapter of their file; a file that is no chapter
// (missing, or not in the spine) leads nowhere.
function linkResolver(base: string, chapterPaths: readonly string[]): LinkResolver {
  const chapters = new Map<string, number>();
  chapterPaths.forEach((path, index) => chapters.has(path) || chapters.set(path, index + 1));
  // Tables list many places in each file: each file is resolved once.
  const files = new Map<string, number | null>();
  const targetOf = (file: string) => {
    let target = files.get(file);
    if (target === undefined) {
      const path = resolveArchivePath(base, file);
      target = path === null ? null : (chapters.get(path) ?? null);
      files.set(file, target);
    }
    return target;
  };
  return (href) => {
    const target = targetOf(href.split("#")[0] ?? "");
    if (target === null || !href.includes("#")) return { target };
    const id = decodedFragment(href);
    return id ? { target, place: { id } } : { target };
  };
}

function parseNavigation(text: string): Document {
  const xml = parseXml(text);
  return xml.getElementsByTagName("parsererror").length > 0 ? new DOMParser().parseFromString(text, "text/html") : xml;
}

async function itemDocument(source: ContentsSource, item: Element | undefined) {
  const href = item?.getAttribute("href");
  const path = href ? resolveArchivePath(source.opfPath, href) : null;
  const text = path ? await source.archive.text(path) : undefined;
  return path && text !== undefined ? { path, text } : null;
}

// The navigation document of EPUB 3, else the NCX of EPUB 2, else the chapters by their titles.
async function epubContents(source: ContentsSource): Promise<ContentsEntry[]> {
  const items = Array.from(source.items.values());
  const nav = await itemDocument(source, items.find((item) => (item.getAttribute("properties") ?? "").split(/\s+/).includes("nav")));
  if (nav) {
    const entries = navContents(parseNavigation(nav.text), linkResolver(nav.path, source.chapterPaths));
    if (entries.length > 0) return entries;
  }
  const tocId = elements(source.opf, "spine")[0]?.getAttribute("toc");
  const ncxItem =
    (tocId ? source.items.get(tocId) : undefined) ??
    items.find((item) => item.getAttribute("media-type") === "application/x-dtbncx+xml");
  const ncx = await itemDocument(source, ncxItem);
  if (ncx) {
    const parsed = parseXml(ncx.text);
    const entries =
      parsed.getElementsByTagName("parsererror").length > 0 ? [] : ncxContents(parsed, linkResolver(ncx.path, source.chapterPaths));
    if (entries.length > 0) return entries;
  }
  return source.chapters.map((chapter, index) => ({ title: chapter.title, target: index + 1, children: [] }));
}

// The chapters' texts, asked for a few at a time so that their round trips overlap without a book
// of thousands of chapters flooding the content server. They are still taken in spine order, and a
// failure counts where its chapter comes.
function readAhead(archive: Archive, paths: (string | null)[], inFlight = 8) {
  const waiting: (() => void)[] = [];
  const startNext = () => waiting.shift()?.();
  const texts = paths.map((path) => {
    if (path === null) return undefined;
    const text = new Promise<string | undefined>((resolve, reject) => {
      waiting.push(() => void archive.text(path).then(resolve, reject).finally(startNext));
    });
    text.catch(() => {});
    return text;
  });
  for (let started = 0; started < inFlight; started++) startNext();
  return texts;
}

interface EpubOptions {
  firstOnly: boolean;
  t: Translator;
}

async function readChapters(archive: Archive, { firstOnly, t }: EpubOptions) {
  const { opf, opfPath } = await packageDocument(archive);
  const items = new Map<string, Element>();
  for (const item of elements(opf, "item")) {
    const id = item.getAttribute("id");
    if (id && !items.has(id)) items.set(id, item);
  }
  const cover = await coverDataUrl(opf, items, opfPath, archive);

  const spine = elements(opf, "itemref").map((itemref) => {
    const href = items.get(itemref.getAttribute("idref") ?? "")?.getAttribute("href");
    return href ? resolveArchivePath(opfPath, href) : null;
  });
  const ahead = firstOnly ? [] : readAhead(archive, spine);

  const chapters: Chapter[] = [];
  const chapterPaths: string[] = [];
  for (const [index, path] of spine.entries()) {
    const text = path === null ? undefined : await (ahead[index] ?? archive.text(path));
    if (path === null || text === undefined) continue;
    const page = parseChapter(text);
    const title = chapterTitle(page) || t("第 {0} 章", chapters.length + 1);
    cleanChapter(page, path, archive);
    chapters.push({ title, html: sanitizeChapter(page, archive) });
    chapterPaths.push(path);
    if (firstOnly) break;
  }
  if (chapters.length === 0) throw new ArchiveFailure("这个 EPUB 没有可阅读的章节。");
  return { chapters, cover, contents: { archive, opf, opfPath, items, chapterPaths, chapters } };
}

export async function loadEpub(archive: Archive, options: EpubOptions): Promise<LoadedText> {
  const { chapters, cover, contents } = await readChapters(archive, options);
  return {
    kind: "text",
    chapters,
    total: chapters.length,
    cover,
    // Read when first asked for: one more entry of the archive.
    contents: once(() => epubContents(contents)),
    cleanup: () => {},
  };
}
