// PDF.js, loaded only when a PDF is opened. Its data files (character maps, standard fonts and
// WebAssembly decoders) come from the program's own files.
import * as pdfjs from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;

const vendor = new URL("vendor/pdfjs/", document.baseURI).href;

export async function openPdf(url: string) {
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  return pdfjs.getDocument({
    data: bytes,
    cMapUrl: `${vendor}cmaps/`,
    cMapPacked: true,
    standardFontDataUrl: `${vendor}standard_fonts/`,
    wasmUrl: `${vendor}wasm/`,
  }).promise;
}

export async function countPdfPages(url: string): Promise<number> {
  const document = await openPdf(url);
  const count = document.numPages;
  await document.destroy();
  return count;
}
