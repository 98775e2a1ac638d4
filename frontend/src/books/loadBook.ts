// `loadBook`: fetches a work's file and hands it to its format's module. The modules are loaded on
// first use, so PDF.js, JSZip, marked and DOMPurify stay out of the main bundle.
import { translate } from "../i18n/translate";
import { ArchiveFailure, openArchive } from "./archive";
import { loadImages } from "./images";
import type { LoadedBook, LoadInput, LoadOptions, Translator } from "./types";

const simplifiedChinese: Translator = (key, ...args) => translate("zh-CN", key, args);

const notFound = "找不到本地文件。请检查文件是否被移动，或重新导入。";

async function fetchBytes(url: string, t: Translator): Promise<Uint8Array> {
  let response: Response;
  try {
    response = await fetch(url);
  } catch {
    // The content server could not answer at all: to the user that is the same missing file.
    throw new Error(t(notFound));
  }
  if (!response.ok) throw new Error(t(notFound));
  return new Uint8Array(await response.arrayBuffer());
}

async function openFile(bytes: Uint8Array, input: LoadInput, firstOnly: boolean, t: Translator): Promise<LoadedBook> {
  const format = input.format.toUpperCase();
  if (format === "PDF") return (await import("./pdf")).loadPdf(bytes);
  if (format === "TXT" || format === "MD") {
    return (await import("./text")).loadText(bytes, { markdown: format === "MD", title: input.title, t });
  }
  const zip = await openArchive(bytes);
  if (format === "CBZ") return (await import("./cbz")).loadCbz(zip, firstOnly);
  if (format === "EPUB") return (await import("./epub")).loadEpub(zip, { firstOnly, t });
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
  const bytes = await fetchBytes(input.url, t);
  try {
    return await openFile(bytes, input, firstOnly, t);
  } catch (failure) {
    // The loader's own failures carry a dictionary key; the libraries' errors pass through as they are.
    if (failure instanceof ArchiveFailure) throw new Error(t(failure.message));
    throw failure;
  }
}
