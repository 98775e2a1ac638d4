// PDF.js's worker, with the stand-in decoder and the document store's allocation (see the build
// configuration) installed before it loads.
import "./jpegDecoder";
import "./documentBytes";
import "pdfjs-dist/build/pdf.worker.min.mjs";
