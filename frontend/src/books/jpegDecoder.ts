// WebKit has no ImageDecoder, so PDF.js would decode every JPEG picture of a page in JavaScript (a
// scanned page in the window: 300–440 ms from asking for the page to seeing it, 180–200 ms with the
// engine's decoder). In PDF.js's worker this stands in for it, for the one use PDF.js makes of it:
// PDF.js hands over only pictures the engine draws as it would (no CMYK, EXIF orientation blanked
// out), and the colours are taken as stored, since a PDF's device colours carry no profile.
class EngineJpegDecoder {
  static async isTypeSupported(type: string): Promise<boolean> {
    return type === "image/jpeg";
  }

  readonly #picture: Blob;

  constructor({ data, type }: { data: Uint8Array<ArrayBuffer>; type: string }) {
    this.#picture = new Blob([data], { type });
  }

  async decode(): Promise<{ image: ImageBitmap }> {
    return { image: await createImageBitmap(this.#picture, { colorSpaceConversion: "none" }) };
  }

  close() {}
}

if (!("ImageDecoder" in globalThis) && typeof createImageBitmap === "function") {
  Object.assign(globalThis, { ImageDecoder: EngineJpegDecoder });
}
