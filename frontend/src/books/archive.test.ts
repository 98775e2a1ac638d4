import JSZip from "jszip";
import { afterEach, describe, expect, it, vi } from "vitest";

import {
  ArchiveFailure,
  entryUrls,
  isImageName,
  mimeForPath,
  naturalCompare,
  openArchive,
  resolveArchivePath,
} from "./archive";
import { countObjectUrls, dataUrlOf, zipBytes } from "./testing";

afterEach(() => vi.restoreAllMocks());

describe("resolveArchivePath", () => {
  it.each([
    ["OEBPS/Text/ch1.xhtml", "../Images/my%20pic.png", "OEBPS/Images/my pic.png"],
    ["OEBPS/content.opf", "Text/%E7%AB%A0.xhtml", "OEBPS/Text/章.xhtml"],
    ["OEBPS/Text/ch1.xhtml", "note.png#part", "OEBPS/Text/note.png"],
    ["OEBPS/Text/ch1.xhtml", "./a/../b.png", "OEBPS/Text/b.png"],
    ["OEBPS/Text/ch1.xhtml", "/cover.jpg", "cover.jpg"],
    ["content.opf", "../../up.png", "up.png"],
    ["OEBPS/Text #1/100%.xhtml", "a.png", "OEBPS/Text #1/a.png"],
    ["OEBPS/Text/ch1.xhtml", "https://example.com/a.png", null],
    ["OEBPS/Text/ch1.xhtml", "data:image/png;base64,AAAA", null],
    ["OEBPS/Text/ch1.xhtml", "//example.com/a.png", null],
    ["OEBPS/Text/ch1.xhtml", "#note", null],
    ["OEBPS/Text/ch1.xhtml", "", null],
  ])("from %j, %j is %j", (base, reference, expected) => {
    expect(resolveArchivePath(base, reference)).toBe(expected);
  });
});

describe("entry names", () => {
  it.each([
    ["a/B.JPG", "image/jpeg"],
    ["x.jpeg", "image/jpeg"],
    ["x.svg", "image/svg+xml"],
    ["x.avif", "image/avif"],
    ["fonts/x.woff2", "font/woff2"],
    ["x.ttf", "font/ttf"],
    ["x.tar.gz", "application/octet-stream"],
    ["README", "application/octet-stream"],
  ])("%j has the type %j", (path, type) => {
    expect(mimeForPath(path)).toBe(type);
  });

  it.each([
    ["page.JPG", true],
    ["page.avif", true],
    ["page.webp", true],
    ["cover.svg", false],
    ["notes.txt", false],
    ["jpg", false],
  ])("%j is an image: %j", (name, expected) => {
    expect(isImageName(name)).toBe(expected);
  });

  it("orders numbers inside names by value", () => {
    const names = ["10.jpg", "2.jpg", "page 10.jpg", "1.jpg", "page 9.jpg"];
    expect(names.sort(naturalCompare)).toEqual(["1.jpg", "2.jpg", "10.jpg", "page 9.jpg", "page 10.jpg"]);
  });
});

// Overwrites the unpacked sizes that the zip's central directory declares, entry by entry.
function declareSizes(bytes: Uint8Array, sizes: number[]): Uint8Array {
  const patched = bytes.slice();
  const view = new DataView(patched.buffer);
  let next = 0;
  for (let at = 0; at + 4 <= patched.length && next < sizes.length; at++) {
    if (view.getUint32(at, true) === 0x02014b50) view.setUint32(at + 24, sizes[next++]!, true);
  }
  expect(next).toBe(sizes.length);
  return patched;
}

describe("openArchive", () => {
  it.each([
    [[750_000_000, 750_000_000], true],
    [[750_000_000, 750_000_001], false],
  ])("with declared sizes %j accepts the archive: %j", async (sizes, accepted) => {
    const bytes = declareSizes(await zipBytes({ "1.jpg": "one", "2.jpg": "two" }), sizes);
    const opening = openArchive(bytes);
    if (accepted) {
      expect((await opening).entries.map((entry) => entry.size)).toEqual(sizes);
    } else {
      await expect(opening).rejects.toThrow(
        new ArchiveFailure("解压后的作品超过 1.5 GB，请先解压为图片文件夹再导入。"),
      );
    }
  });

  it("passes the zip reader's own error on for a file that is not a zip", async () => {
    const opening = openArchive(new TextEncoder().encode("not a zip at all"));
    await expect(opening).rejects.toThrow();
    await expect(opening).rejects.not.toBeInstanceOf(ArchiveFailure);
  });
});

describe("entryUrls", () => {
  async function archive() {
    return JSZip.loadAsync(await zipBytes({ "img/a.png": "png bytes", "img/": "", "b.jpg": "jpg bytes" }));
  }

  it("inflates each entry once, whether wanted as object URL or data URL", async () => {
    const urls = countObjectUrls();
    const zip = await archive();
    const inflate = vi.spyOn(zip.file("img/a.png")!, "async");
    const entries = entryUrls(zip);

    const [first, second] = await Promise.all([entries.url("img/a.png"), entries.url("img/a.png")]);
    expect(first).toBe("blob:vellora/1");
    expect(second).toBe(first);
    await expect(entries.dataUrl("img/a.png")).resolves.toBe(dataUrlOf("image/png", "png bytes"));
    expect(inflate).toHaveBeenCalledTimes(1);
    expect(urls.created).toEqual(["blob:vellora/1"]);
    expect(urls.blobs[0]?.type).toBe("image/png");
  });

  it.each(["missing.png", "img/", "img"])("gives no URL for %j, which is no file", async (path) => {
    const urls = countObjectUrls();
    const entries = entryUrls(await archive());
    await expect(entries.url(path)).resolves.toBeUndefined();
    await expect(entries.dataUrl(path)).resolves.toBeUndefined();
    expect(urls.created).toEqual([]);
  });

  it("revokes every URL it made exactly once", async () => {
    const urls = countObjectUrls();
    const entries = entryUrls(await archive());
    await entries.url("img/a.png");
    await entries.url("b.jpg");
    entries.revokeAll();
    entries.revokeAll();
    expect(urls.revoked).toEqual(["blob:vellora/1", "blob:vellora/2"]);
  });
});
