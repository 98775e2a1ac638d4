// PDF.js, loaded only when a PDF is opened. Its data files (character maps, standard fonts, colour
// profiles and WebAssembly decoders) come from the program's own files.
import "./streamIterator";

import * as pdfjs from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

import type { LoadedPdf } from "./types";

pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;

const vendor = new URL("vendor/pdfjs/", document.baseURI).href;

export async function loadPdf(bytes: Uint8Array): Promise<LoadedPdf> {
  const pdf = await pdfjs.getDocument({
    data: bytes,
    cMapUrl: `${vendor}cmaps/`,
    cMapPacked: true,
    standardFontDataUrl: `${vendor}standard_fonts/`,
    iccUrl: `${vendor}iccs/`,
    wasmUrl: `${vendor}wasm/`,
  }).promise;
  return { kind: "pdf", pdf, total: pdf.numPages, cleanup: () => void pdf.destroy() };
}
