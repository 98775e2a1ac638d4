// `loadBook`: fetches a work's file and hands it to its format's module. The modules are loaded on
// first use, so PDF.js, marked and DOMPurify stay out of the main bundle.
import { translate } from "../i18n/translate";
import { ArchiveFailure, openArchive } from "./archive";
import { contentFetch, FileUnavailable, openRanged } from "./byteRanges";
import { loadImages } from "./images";
import type { LoadedBook, LoadInput, LoadOptions, Translator } from "./types";

const simplifiedChinese: Translator = (key, ...args) => translate("zh-CN", key, args);

const notFound = "找不到本地文件。请检查文件是否被移动，或重新导入。";
const damaged = "文件暂时无法读取。";

async function fetchBytes(url: string): Promise<Uint8Array> {
  const response = await contentFetch(url);
  if (!response.ok) throw new FileUnavailable(`the file answered ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

// A PDF above this size is read by the ranges PDF.js asks for. In the desktop window a whole read
// costs about 40 ms per MB while a range answers in a few milliseconds; below it, opening takes
// as long either way (PDF.js's own work dominates) and a search needs no round trip per page.
const pdfWholeBelow = 1 << 20;

async function openFile(input: LoadInput, firstOnly: boolean, t: Translator): Promise<LoadedBook> {
  const format = input.format.toUpperCase();
  if (format === "PDF") {
    const { loadPdf, pdfChunkBytes } = await import("./pdf");
    const file = await openRanged(input.url, pdfChunkBytes, pdfWholeBelow);
    // The file is there but holds nothing: a damaged file, which PDF.js would report in English.
    if (file.size === 0) throw new Error(t(damaged));
    return loadPdf(file);
  }
  if (format === "TXT" || format === "MD") {
    const bytes = await fetchBytes(input.url);
    return (await import("./text")).loadText(bytes, { markdown: format === "MD", title: input.title, t });
  }
  const archive = await openArchive(input.url);
  if (format === "CBZ") return (await import("./cbz")).loadCbz(archive, firstOnly);
  if (format === "EPUB") return (await import("./epub")).loadEpub(archive, { firstOnly, t });
  throw new ArchiveFailure("暂不支持这种文件格式。");
}

export async function loadBook(input: LoadInput, options: LoadOptions = {}): Promise<LoadedBook> {
  const { firstOnly = false, t = simplifiedChinese } = options;
  if (input.pages) return loadImages(input.pages);
  const format = input.format.toUpperCase();
  // Texts are read in a worker where there is one, so that a large file never stops the page.
  if ((format === "TXT" || format === "MD") && typeof Worker !== "undefined") {
    const options = { markdown: format === "MD", title: input.title, t };
    const loaded = await (await import("./text")).loadTextInWorker(input.url, options);
    if (!loaded) throw new Error(t(notFound));
    return loaded;
  }
  try {
    return await openFile(input, firstOnly, t);
  } catch (failure) {
    // A file that cannot be read is, to the user, a missing file. The loader's own failures carry a
    // dictionary key; the libraries' errors pass through as they are.
    if (failure instanceof FileUnavailable) throw new Error(t(notFound));
    if (failure instanceof ArchiveFailure) throw new Error(t(failure.message));
    throw failure;
  }
}
