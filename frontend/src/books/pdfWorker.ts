// PDF.js's worker, with the stand-in decoder installed before it looks for one.
import "./jpegDecoder";
import "pdfjs-dist/build/pdf.worker.min.mjs";
