import type { PDFDocumentProxy } from "pdfjs-dist";

// The height thumbnails are shown at, in CSS pixels.
export const thumbnailHeight = 96;

export interface PdfThumbnails {
  // The page drawn small, as a data URL. Pages are drawn one at a time, in the order asked, and
  // each once per opening; a page whose every asker has aborted by its turn is not drawn.
  get: (page: number, signal?: AbortSignal) => Promise<string>;
}

interface Drawing {
  result: Promise<string>;
  askers: number;
}

const abandoned = () => new DOMException("No longer wanted", "AbortError");

export function createPdfThumbnails(pdf: PDFDocumentProxy): PdfThumbnails {
  const drawings = new Map<number, Drawing>();
  let queue: Promise<unknown> = Promise.resolve();

  const draw = async (page: number) => {
    const proxy = await pdf.getPage(page);
    const pixelRatio = Math.min(2, window.devicePixelRatio || 1);
    const scale = (thumbnailHeight * pixelRatio) / proxy.getViewport({ scale: 1 }).height;
    const viewport = proxy.getViewport({ scale });
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.floor(viewport.width));
    canvas.height = Math.max(1, Math.floor(viewport.height));
    await proxy.render({ canvas, viewport }).promise;
    return canvas.toDataURL("image/jpeg", 0.85);
  };

  const start = (page: number): Drawing => {
    const drawing: Drawing = { result: Promise.resolve(""), askers: 0 };
    const turn = queue.then(() => {
      if (drawing.askers <= 0) throw abandoned();
      return draw(page);
    });
    queue = turn.catch(() => {});
    // A failed or abandoned drawing is tried again by the next asker.
    drawing.result = turn.catch((failure: unknown) => {
      drawings.delete(page);
      throw failure;
    });
    // Every asker hears of a failure; when none is left, nobody needs to.
    drawing.result.catch(() => {});
    drawings.set(page, drawing);
    return drawing;
  };

  return {
    get(page, signal) {
      const drawing = drawings.get(page) ?? start(page);
      if (signal?.aborted) return Promise.reject(abandoned());
      drawing.askers += 1;
      signal?.addEventListener("abort", () => (drawing.askers -= 1), { once: true });
      return drawing.result;
    },
  };
}
