import { afterEach, describe, expect, it, vi } from "vitest";

import { ArchiveFailure, isImageName, mimeForPath, naturalCompare, openArchive, resolveArchivePath } from "./archive";
import { dataUrlOf, serveArchive } from "./testing";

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

describe("openArchive", () => {
  const source = "/__vellora/book/w1/source";

  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [[750_000_000, 750_000_000], true],
    [[750_000_000, 750_000_001], false],
  ])("with declared sizes %j accepts the archive: %j", async ([one, two], accepted) => {
    const server = await serveArchive({ "1.jpg": "one", "2.jpg": "two" }, { declared: { "1.jpg": one!, "2.jpg": two! } });
    const opening = openArchive(source);
    if (accepted) {
      await expect(opening).resolves.toMatchObject({ entries: [{ name: "1.jpg" }, { name: "2.jpg" }] });
    } else {
      await expect(opening).rejects.toThrow(new ArchiveFailure("解压后的作品超过 1.5 GB，请先解压为图片文件夹再导入。"));
    }
    // Only the listing is read to decide.
    expect(server.asked()).toEqual(["/__vellora/book/w1/entries"]);
  });

  it("passes the zip reader's own words on for an archive the content server cannot read", async () => {
    await serveArchive({ "1.jpg": "one" }, { damaged: true });
    const opening = openArchive(source);
    await expect(opening).rejects.toThrow(new Error("Not a zip archive"));
    await expect(opening).rejects.not.toBeInstanceOf(ArchiveFailure);
  });

  it("reads entries as text and as data, and knows none for folders and missing names", async () => {
    const server = await serveArchive({ "img/a.png": "png bytes", "img/": "", "b.txt": "第一章" });
    const archive = await openArchive(source);
    expect(archive.address("img/a.png")).toBe(server.addressOf("img/a.png", "w1"));
    await expect(archive.text("b.txt")).resolves.toBe("第一章");
    await expect(archive.dataUrl("img/a.png")).resolves.toBe(dataUrlOf("image/png", "png bytes"));
    for (const path of ["missing.png", "img/", "img"]) {
      expect(archive.address(path)).toBeUndefined();
      await expect(archive.text(path)).resolves.toBeUndefined();
      await expect(archive.dataUrl(path)).resolves.toBeUndefined();
    }
  });

  it("fails with the zip reader's words for an entry that cannot be unpacked", async () => {
    await serveArchive({ "a.txt": "text" }, { damaged: ["a.txt"] });
    await expect((await openArchive(source)).text("a.txt")).rejects.toThrow(new Error("CRC error"));
  });
});
