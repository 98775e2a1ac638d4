import type { PDFDocumentProxy } from "pdfjs-dist";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { createPdfThumbnails, thumbnailHeight } from "./pdfThumbnails";

const { toDataURL } = HTMLCanvasElement.prototype;
beforeAll(() => {
  HTMLCanvasElement.prototype.toDataURL = function (this: HTMLCanvasElement) {
    return `data:${this.width}x${this.height}`;
  };
});
afterAll(() => {
  HTMLCanvasElement.prototype.toDataURL = toDataURL;
});

// A PDF whose drawings finish (or fail) only when the test says so, in the order they started.
function slowPdf() {
  const drawings: { page: number; finish: () => void; fail: () => void }[] = [];
  const pdf = {
    getPage: async (page: number) => ({
      getViewport: ({ scale }: { scale: number }) => ({ width: 600 * scale, height: 800 * scale }),
      render: () => {
        let finish = () => {};
        let fail = () => {};
        const promise = new Promise<void>((resolve, reject) => {
          finish = resolve;
          fail = () => reject(new Error("broken page"));
        });
        drawings.push({ page, finish, fail });
        return { promise, cancel: () => {} };
      },
    }),
  };
  return { pdf: pdf as unknown as PDFDocumentProxy, drawings };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe("PDF thumbnails", () => {
  it("draws pages small, one at a time in the order asked, and each once", async () => {
    const { pdf, drawings } = slowPdf();
    const thumbnails = createPdfThumbnails(pdf);
    const first = thumbnails.get(3);
    const second = thumbnails.get(1);
    expect(thumbnails.get(3)).toBe(first);
    await settle();
    expect(drawings.map((drawing) => drawing.page)).toEqual([3]);
    drawings[0]!.finish();
    expect(await first).toBe(`data:${(thumbnailHeight * 600) / 800}x${thumbnailHeight}`);
    await settle();
    expect(drawings.map((drawing) => drawing.page)).toEqual([3, 1]);
    drawings[1]!.finish();
    await second;
    await thumbnails.get(3);
    expect(drawings).toHaveLength(2);
  });

  it("skips a page nobody waits for any more, and draws a failed or skipped page when asked again", async () => {
    const { pdf, drawings } = slowPdf();
    const thumbnails = createPdfThumbnails(pdf);
    const leaving = new AbortController();
    const first = thumbnails.get(1);
    const skipped = thumbnails.get(2, leaving.signal);
    leaving.abort();
    await settle();
    drawings[0]!.fail();
    await expect(first).rejects.toThrow("broken page");
    await expect(skipped).rejects.toThrow("No longer wanted");
    expect(drawings.map((drawing) => drawing.page)).toEqual([1]);

    const again = thumbnails.get(1);
    const wanted = thumbnails.get(2);
    await settle();
    drawings[1]!.finish();
    await settle();
    drawings[2]!.finish();
    await Promise.all([again, wanted]);
    expect(drawings.map((drawing) => drawing.page)).toEqual([1, 1, 2]);
  });
});
