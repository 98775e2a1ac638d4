// The zeroed buffer PDF.js keeps for the whole of a document read by ranges. A WebAssembly memory is
// mapped fresh by the engine every time, so only the pages of the file that arrive are ever
// touched; an ordinary typed array reuses memory the engine zeroes by writing all of it. Such a
// buffer can be copied to another thread but not handed over, and PDF.js never hands this one over
// (that would take the document from under the worker).
const wasmPage = 1 << 16;

function documentBytes(length: number): Uint8Array {
  try {
    const pages = Math.max(1, Math.ceil(length / wasmPage));
    return new Uint8Array(new WebAssembly.Memory({ initial: pages, maximum: pages }).buffer, 0, length);
  } catch {
    // Larger than one memory may be, or no room for it: an ordinary buffer may still be had.
    return new Uint8Array(length);
  }
}

Object.assign(globalThis, { velloraDocumentBytes: documentBytes });
