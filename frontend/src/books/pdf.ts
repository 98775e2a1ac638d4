// PDF.js, loaded only when a PDF is opened. Its data files (character maps, standard fonts, colour
// profiles and WebAssembly decoders) come from the program's own files.
import "./streamIterator";

import * as pdfjs from "pdfjs-dist";

import type { RangedFile } from "./byteRanges";
import { once, type OutlineDocument, pdfContents } from "./contents";
import type { LoadedPdf } from "./types";

const vendor = new URL("vendor/pdfjs/", document.baseURI).href;

// PDF.js asks for aligned chunks of this size, merging neighbours into one request. Small, because
// opening a document reads every page's object to find the last page, a range each where pages lie
// between their pictures (as scanners write them), and the web view moves about 25 MB a second; a
// picture's chunks come in one request whatever the size. Measured in the window on a 150 MB scan
// of 170 pages, from the first range to the document ready: 240 ms with 16 KiB, 100–200 ms with
// 4 KiB (ranges asked together sharing a request in both).
export const pdfChunkBytes = 1 << 12;

// Hands PDF.js the ranges it asks for. A range that cannot be read ends the document: PDF.js has no
// way to hear of one failed range, and would otherwise wait for it for ever.
class ContentRangeTransport extends pdfjs.PDFDataRangeTransport {
  ended: (() => void) | undefined;

  constructor(private readonly file: RangedFile) {
    super(file.size, file.head);
  }

  override requestDataRange(begin: number, end: number) {
    this.file.read(begin, end).then(
      (bytes) => {
        try {
          this.onDataRange(begin, bytes);
        } catch {
          // The document was closed while the range was on its way.
        }
      },
      () => this.ended?.(),
    );
  }
}

// One worker for every document (the reader's and the cover maker's): starting a worker loads and
// compiles PDF.js's worker script, which takes longer than opening most documents. Handed to each
// document, it outlives them all.
let worker: pdfjs.PDFWorker | undefined;

export async function loadPdf(file: RangedFile): Promise<LoadedPdf> {
  const transport = file.whole ? undefined : new ContentRangeTransport(file);
  worker ??= pdfjs.PDFWorker.create({ port: new Worker(new URL("./pdfWorker.ts", import.meta.url), { type: "module" }) });
  const task = pdfjs.getDocument({
    worker,
    ...(transport ? { range: transport } : { data: file.head }),
    // Only what a page, a search or a thumbnail needs is read: nothing is streamed or fetched
    // ahead.
    rangeChunkSize: pdfChunkBytes,
    disableAutoFetch: true,
    disableStream: true,
    cMapUrl: `${vendor}cmaps/`,
    cMapPacked: true,
    standardFontDataUrl: `${vendor}standard_fonts/`,
    iccUrl: `${vendor}iccs/`,
    wasmUrl: `${vendor}wasm/`,
  });
  if (transport) transport.ended = () => void task.destroy();
  const pdf = await task.promise;
  // The outline is read when first asked for, so that opening reads no more than the first page.
  const contents = once(() => pdfContents(pdf as unknown as OutlineDocument));
  return { kind: "pdf", pdf, total: pdf.numPages, contents, cleanup: () => void pdf.destroy() };
}
