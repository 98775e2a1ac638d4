// Reading in the real desktop window (WebKitGTK), driven through WebKitWebDriver with real clicks,
// typing and keys. Runs under an X server and a session bus (the e2e script provides both).
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { makeLargeWorks, makeWorks, printPdf, words, writeQuadrantPdf } from "./fixtures.mjs";
import { binary, outputFolder, startBrowser, startWindow } from "./harness.mjs";

const session = {};
const escape = "\uE00C";
const arrowRight = "\uE014";

before(async () => {
  session.folder = await mkdtemp(join(tmpdir(), "vellora-window-"));
  const maker = await startBrowser();
  session.works = await makeWorks(maker.page, join(session.folder, "works"));
  const { pdf, epub, cbz } = await makeLargeWorks(maker.page, join(session.folder, "large"));
  session.large = { pdf, epub, cbz };
  session.quadrants = join(session.folder, "四色.pdf");
  await writeQuadrantPdf(session.quadrants);
  await maker.close();
  await mkdir(outputFolder, { recursive: true });
  session.window = await startWindow(binary, {
    VELLORA_TEST: "1",
    VELLORA_DATA_DIR: join(session.folder, "data"),
    WEBVIEW2_USER_DATA_FOLDER: join(session.folder, "webview"),
  });
  const { window } = session;
  await window.run(`
    while (!document.querySelector(".onboarding .primary-button")) await new Promise((done) => setTimeout(done, 50));`);
  await window.click(".onboarding .primary-button");
  const paths = [...Object.values(session.works), ...Object.values(session.large), session.quadrants];
  const imported = await window.run("return (await window.reader.importDroppedPaths(args[0])).result;", paths);
  assert.equal(imported.added, 11, JSON.stringify(imported));
  // Imported behind the screens' back: the page asks for the library again.
  await window.run("setTimeout(() => location.reload(), 0);");
  await new Promise((done) => setTimeout(done, 500));
  await window.run(`
    while (!document.querySelector(".sidebar")) await new Promise((done) => setTimeout(done, 50));
    [...document.querySelectorAll(".sidebar button")].find((button) => button.textContent.startsWith("我的书库")).click();`);
});

after(async () => {
  await session.window?.close();
  await rm(session.folder, { recursive: true, force: true });
});

const waitFor = (condition) => session.window.waitFor(condition);

async function open(title) {
  const { window } = session;
  await window.run("performance.clearMarks();");
  await window.click(`.book-card-open[aria-label^="阅读 ${title}"]`);
  await waitFor(`performance.getEntriesByName("vellora:page-drawn").length > 0`);
}

async function leave() {
  for (let press = 0; press < 4; press += 1) {
    if (!(await session.window.run(`return Boolean(document.querySelector(".reader-view"));`))) return;
    await session.window.keys(escape);
    await new Promise((done) => setTimeout(done, 150));
  }
  assert.fail("the reader did not close");
}

const storedPage = (title) =>
  session.window.run(`return (await window.reader.library()).books.find((book) => book.title === args[0]).page;`, title);

async function search(text) {
  const { window } = session;
  if (!(await window.run(`return Boolean(document.querySelector(".reader-view input[type=search]"));`))) {
    await window.click(".reader-find");
  }
  await window.type(".reader-view input[type=search]", text);
  await window.click(".reader-view form button[type=submit]");
}

describe("reading in the desktop window", () => {
  test("the library view lists the imported works as cards", async () => {
    await waitFor(`document.querySelectorAll(".book-card").length === 11`);
    // The image works' covers are their first pages.
    await waitFor(`[...document.querySelectorAll(".book-card img")].filter((image) => image.naturalWidth > 0).length >= 2`);
    await session.window.screenshot(join(outputFolder, "window-library.png"));
  });

  test("a PDF draws its Chinese first page, turns with the keys and finds text on a later page", async () => {
    const { window } = session;
    await open("中文样书");
    assert.equal(
      await window.run(`
        const canvas = document.querySelector(".reader-view canvas");
        const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        return pixels.some((value, index) => value !== pixels[index % 4]);`),
      true,
    );
    await window.screenshot(join(outputFolder, "window-reader-pdf.png"));
    await window.keys(arrowRight);
    await waitFor(`document.querySelector(".reader-page-field").value === "2"`);
    for (let attempt = 0; attempt < 50 && (await storedPage("中文样书")) !== 2; attempt += 1) {
      await new Promise((done) => setTimeout(done, 100));
    }
    assert.equal(await storedPage("中文样书"), 2);

    await search(words.pdfPage3);
    await waitFor(`document.querySelector("[role=status]")?.textContent.includes("在第 3 页找到")`);
    await waitFor(`document.querySelector(".reader-page-field").value === "3"`);
    await leave();
  });

  test("a PDF that needs the packed character maps is searchable", async () => {
    await open("宋体");
    await search(words.cidPdf);
    await waitFor(`document.querySelector("[role=status]")?.textContent.includes("在第 1 页找到")`);
    await leave();
  });

  // The window's engine decodes a PDF's JPEG pictures in place of PDF.js's own decoder.
  test("a PDF's JPEG picture is drawn upright and in its colours", async () => {
    await open("四色");
    const colours = await session.window.run(`
      const canvas = document.querySelector(".reader-view canvas");
      const at = (x, y) => [...canvas.getContext("2d").getImageData(canvas.width * x, canvas.height * y, 1, 1).data].slice(0, 3);
      return [at(0.25, 0.25), at(0.75, 0.25), at(0.25, 0.75), at(0.75, 0.75)];`);
    const expected = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 0]];
    const near = colours.every((colour, quadrant) => colour.every((value, channel) => Math.abs(value - expected[quadrant][channel]) < 40));
    assert.ok(near, JSON.stringify(colours));
    await leave();
  });

  test("an EPUB chapter, a GB18030 text, a CBZ and an image folder open", async () => {
    const { window } = session;
    await open("海边的小镇");
    await waitFor(`document.querySelector(".reader-chapter h2")?.textContent === "第一章 出发"`);
    assert.equal(await window.run(`return document.querySelectorAll(".reader-chapter script, .reader-chapter [onclick]").length;`), 0);
    await window.screenshot(join(outputFolder, "window-reader-epub.png"));
    await search(words.epubChapter2);
    await waitFor(`document.querySelector(".reader-chapter h2")?.textContent === "第二章 灯塔"`);
    await leave();

    await open("旧报纸");
    await waitFor(`document.querySelector(".reader-chapter-body")?.textContent.includes("旧报纸上的字")`);
    await leave();

    for (const title of ["Comic Sample", "Photo Walk"]) {
      await open(title);
      await waitFor(`document.querySelector(".reader-page img")?.naturalWidth > 0`);
      await leave();
    }
  });

  test("a large PDF, EPUB and CBZ open from ranges and single entries", async () => {
    const { window } = session;
    await open("大样书");
    await waitFor(`document.querySelector(".reader-page-total")?.textContent.includes("3")`);
    await search(words.pdfPage3);
    await waitFor(`document.querySelector(".reader-page-field").value === "3"`);
    // Page 3 holds the large picture, drawn once its ranges have come.
    await waitFor(`(() => {
      const canvas = document.querySelector(".reader-view canvas");
      const pixels = canvas?.getContext("2d").getImageData(0, canvas.height / 2, canvas.width, 1).data ?? [];
      return new Set(pixels).size > 8;
    })()`);
    await window.screenshot(join(outputFolder, "window-reader-large-pdf.png"));
    await leave();

    await open("大海边的小镇");
    await waitFor(`document.querySelector(".reader-chapter h2")?.textContent === "第一章 出发"`);
    await waitFor(`document.querySelector(".reader-chapter img")?.naturalWidth === 300`);
    assert.match(await window.run(`return document.querySelector(".reader-chapter img").getAttribute("src");`), /\/entry\/\d+$/);
    await leave();

    await open("Large Comic");
    await waitFor(`document.querySelector(".reader-page img")?.naturalWidth > 0`);
    assert.match(await window.run(`return document.querySelector(".reader-page img").getAttribute("src");`), /\/entry\/\d+$/);
    await window.screenshot(join(outputFolder, "window-reader-large-cbz.png"));
    await leave();
  });

  test("an issue's region opens its bubble and the study panel lists the page", async () => {
    const { window } = session;
    await open("Harbor Monthly");
    await waitFor(`document.querySelector(".reader-page img")?.naturalWidth > 0`);
    assert.equal(await window.run(`return document.querySelectorAll("[data-overlay-target]").length;`), 2);
    await window.click("[data-overlay-target]");
    await waitFor(`document.body.textContent.includes("港口醒来了。")`);
    await window.screenshot(join(outputFolder, "window-reader-issue.png"));
    await window.keys(escape);
    await window.click(".reader-bottom-end .reader-tool");
    await waitFor(`document.body.textContent.includes("2 段对照")`);
    await leave();
  });
});

describe("Chinese text in a PDF printed by Chromium, in the desktop window", () => {
  // Chromium's PDFs give the Kangxi or supplement radical for 一 口 人 大 辰 风 … and often one text
  // item per character; the window's engine compares text on its own.
  const title = "港口夜话";

  before(async () => {
    const { window } = session;
    const path = join(session.folder, `${title}.pdf`);
    const maker = await startBrowser();
    await printPdf(maker.page, path, 2, (n) => (n === 2 ? "人们望着大海，港口的风吹过星辰，一切都安静了。" : "第一页没有这些词。"));
    await maker.close();
    const imported = await window.run("return (await window.reader.importDroppedPaths(args[0])).result;", [path]);
    assert.equal(imported.added, 1, JSON.stringify(imported));
    await window.run("setTimeout(() => location.reload(), 0);");
    await new Promise((done) => setTimeout(done, 500));
    await window.run(`
      while (!document.querySelector(".sidebar")) await new Promise((done) => setTimeout(done, 50));
      [...document.querySelectorAll(".sidebar button")].find((button) => button.textContent.startsWith("我的书库")).click();`);
    await waitFor(`document.querySelector('.book-card-open[aria-label^="阅读 ${title}"]')`);
    await open(title);
  });

  after(leave);

  test("finds words written with radicals and split into single characters", async () => {
    for (const word of ["大海", "港口", "人们", "风吹", "星辰", "一切"]) {
      // Typing adds to the field: it is emptied first, as a person would.
      await session.window.run(`const field = document.querySelector(".reader-view input[type=search]");
        if (field) {
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "");
          field.dispatchEvent(new Event("input", { bubbles: true }));
        }`);
      await search(word);
      await waitFor(`document.querySelector("[role=status]")?.textContent.includes(${JSON.stringify(`在第 2 页找到「${word}」`)})`);
    }
  });
});
