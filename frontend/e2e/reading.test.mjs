// Reading works of every kind in a real browser, imported through the real program.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, stat, unlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import { makeLargeWorks, makeWorks, printPdf, words } from "./fixtures.mjs";
import { outputFolder, startBrowser, startVellora } from "./harness.mjs";

const session = {};

before(async () => {
  session.vellora = await startVellora();
  session.browser = await startBrowser();
  session.folder = await mkdtemp(join(tmpdir(), "vellora-works-"));
  const maker = await session.browser.context.newPage();
  session.works = await makeWorks(maker, session.folder);
  await maker.close();
  const imported = await session.vellora.call("ImportDroppedPaths", [Object.values(session.works), {}]);
  assert.equal(imported.result.result.added, 7, JSON.stringify(imported.result.result));
  session.books = Object.fromEntries(imported.result.books.map((book) => [book.title, book]));
  await mkdir(outputFolder, { recursive: true });
  const { page } = session.browser;
  await page.goto(session.vellora.address);
  await page.getByRole("button", { name: "开始使用" }).click();
  await page.getByRole("button", { name: /^我的书库/ }).click();
});

after(async () => {
  await session.browser.close();
  await session.vellora.stop();
  await rm(session.folder, { recursive: true, force: true });
});

const reader = () => session.browser.page.locator(".reader-view");

// Opens a work from the library list and waits until its first page or chapter is drawn.
async function open(title) {
  const { page } = session.browser;
  await page.evaluate(() => performance.clearMarks());
  await page.getByRole("button", { name: new RegExp(`^阅读 ${title}`) }).click();
  await reader().waitFor();
  await page.waitForFunction(() => performance.getEntriesByName("vellora:page-drawn").length > 0);
}

// Escape closes the reader's bars and panels one at a time, then the reader itself.
async function leave() {
  for (let press = 0; press < 4 && (await reader().count()); press += 1) {
    await session.browser.page.keyboard.press("Escape");
  }
  await reader().waitFor({ state: "detached" });
}

// The stored position of a work, as the library reports it.
async function storedPage(title) {
  const { result } = await session.vellora.call("Library");
  return result.books.find((book) => book.title === title).page;
}

async function waitForStoredPage(title, page) {
  for (let attempt = 0; attempt < 50; attempt += 1) {
    if ((await storedPage(title)) === page) return;
    await new Promise((done) => setTimeout(done, 100));
  }
  assert.fail(`${title} did not store page ${page}: ${await storedPage(title)}`);
}

// Whether a canvas holds anything but one colour.
function drawn(canvas) {
  return canvas.evaluate((element) => {
    const { width, height } = element;
    if (width === 0 || height === 0) return false;
    const pixels = element.getContext("2d").getImageData(0, 0, width, height).data;
    for (let i = 4; i < pixels.length; i += 4) {
      if (pixels[i] !== pixels[0] || pixels[i + 1] !== pixels[1] || pixels[i + 2] !== pixels[2]) return true;
    }
    return false;
  });
}

async function searchFor(text) {
  const { page } = session.browser;
  if (!(await page.getByRole("searchbox", { name: "搜索作品文字" }).isVisible())) {
    await reader().getByRole("button", { name: "查找" }).click();
  }
  await page.getByRole("searchbox", { name: "搜索作品文字" }).fill(text);
  await page.getByRole("button", { name: "查找下一处" }).click();
}

describe("reading", () => {
  // A failed test leaves no reader behind for the next one.
  afterEach(async () => {
    const { page } = session.browser;
    while (await page.locator("dialog[open]").count()) await page.keyboard.press("Escape");
    if (await reader().count()) await reader().getByRole("button", { name: "返回书库" }).first().click();
    await reader().waitFor({ state: "detached" });
  });
  test("a PDF printed by Chromium draws its first page, turns pages and finds text further on", async () => {
    const { page } = session.browser;
    await open("中文样书");
    assert.equal(await drawn(reader().locator("canvas").first()), true);
    await page.screenshot({ path: join(outputFolder, "reader-pdf.png") });

    await page.keyboard.press("ArrowRight");
    await waitForStoredPage("中文样书", 2);
    await reader().getByRole("button", { name: "下一页" }).click();
    await waitForStoredPage("中文样书", 3);
    await page.keyboard.press("PageUp");
    await waitForStoredPage("中文样书", 2);

    await page.keyboard.press("Home");
    await searchFor(words.pdfPage3);
    await page.getByRole("status").getByText(`在第 3 页找到「${words.pdfPage3}」`).waitFor();
    await waitForStoredPage("中文样书", 3);
    assert.equal(await page.getByRole("textbox", { name: "当前页码" }).inputValue(), "3");
    await leave();
  });

  test("a PDF whose Chinese font needs the packed character maps reads and searches offline", async () => {
    const { page } = session.browser;
    await open("宋体");
    assert.equal(await drawn(reader().locator("canvas").first()), true);
    await searchFor(words.cidPdf);
    await page.getByRole("status").getByText(`在第 1 页找到「${words.cidPdf}」`).waitFor();
    await leave();
  });

  test("two-page mode shows a spread and zoom changes the page size", async () => {
    const { page } = session.browser;
    await open("中文样书");
    await page.getByRole("textbox", { name: "当前页码" }).fill("1");
    await page.keyboard.press("Enter");
    await waitForStoredPage("中文样书", 1);
    const width = async () => (await reader().locator("canvas").first().boundingBox()).width;
    const single = await width();

    await reader().getByRole("button", { name: "单页" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".reader-view canvas").length === 2);
    await reader().getByRole("button", { name: "下一页" }).click();
    await waitForStoredPage("中文样书", 3);
    await page.waitForFunction(() => document.querySelectorAll(".reader-view canvas").length === 1);
    await page.screenshot({ path: join(outputFolder, "reader-pdf-spread-end.png") });
    await reader().getByRole("button", { name: "双页" }).click();

    const before = await width();
    await reader().getByRole("button", { name: "放大" }).click();
    await reader().getByRole("button", { name: "放大" }).click();
    await reader().getByText("120%").waitFor();
    await page.waitForFunction((old) => document.querySelector(".reader-view canvas").getBoundingClientRect().width > old * 1.15, before);
    assert.ok(single > 0);
    await leave();
  });

  test("bookmarks are added, renamed and deleted", async () => {
    const { page } = session.browser;
    await open("中文样书");
    await page.keyboard.press("b");
    await page.getByRole("status").getByText("已添加书签，可在列表中按需重命名").waitFor();
    const stored = async () => (await session.vellora.call("Library")).result.books.find((b) => b.title === "中文样书");
    assert.deepEqual((await stored()).bookmarks, [3]);

    await reader().getByRole("button", { name: "书签" }).first().click();
    await page.getByRole("button", { name: "重命名书签 第 3 页" }).click();
    const dialog = page.getByRole("dialog", { name: "重命名书签" });
    await dialog.getByRole("textbox").fill("  鲸鱼出现  ");
    await dialog.getByRole("button", { name: "保存书签" }).click();
    await page.getByRole("status").getByText("书签已保存").waitFor();
    assert.deepEqual((await stored()).bookmarkNames, { 3: "鲸鱼出现" });
    await page.screenshot({ path: join(outputFolder, "reader-bookmarks.png") });

    await page.getByRole("button", { name: "删除书签 鲸鱼出现" }).click();
    await reader().getByText("还没有书签。").waitFor();
    assert.deepEqual((await stored()).bookmarks, []);
    await page.keyboard.press("Escape");
    await leave();
  });

  test("an EPUB shows its chapters, sanitised, and finds text in a later chapter", async () => {
    const { page } = session.browser;
    await open("海边的小镇");
    await reader().locator("h2", { hasText: "第一章 出发" }).waitFor();
    const body = reader().locator(".reader-chapter-body");
    assert.equal(await body.locator("script, [onclick]").count(), 0);
    assert.match(await body.locator("img").getAttribute("src"), /^\/__vellora\/book\/[^/]+\/entry\/\d+$/);
    assert.notEqual(await page.title(), "ran");
    await page.screenshot({ path: join(outputFolder, "reader-epub.png") });

    await searchFor(words.epubChapter2);
    await page.getByRole("status").getByText(`在第 2 章找到「${words.epubChapter2}」`).waitFor();
    await reader().locator("h2", { hasText: "第二章 灯塔" }).waitFor();
    await waitForStoredPage("海边的小镇", 2);
    await leave();
  });

  test("a GB18030 text, a CBZ in natural order and an image folder show their first page", async () => {
    const { page } = session.browser;
    await open("旧报纸");
    await reader().getByText("第一段：旧报纸上的字。").waitFor();
    await leave();

    await open("Comic Sample");
    const picture = reader().locator(".reader-page img").first();
    await page.waitForFunction(() => document.querySelector(".reader-page img")?.naturalWidth > 0);
    assert.match(await picture.getAttribute("src"), /^\/__vellora\/book\/[^/]+\/entry\/\d+$/);
    assert.equal(await page.getByText("/ 3 页").count(), 1);
    assert.equal(await reader().getByRole("button", { name: "翻译作品" }).count(), 0);
    assert.equal(await reader().getByRole("button", { name: "本页译文" }).count(), 0);
    await searchFor("P1");
    await page.getByRole("status").getByText("没有找到匹配的原文或译文。图片中的文字需要已有识别数据。").waitFor();
    await page.screenshot({ path: join(outputFolder, "reader-cbz.png") });
    await page.keyboard.press("Escape");
    await leave();

    await open("Photo Walk");
    await page.waitForFunction(() => document.querySelector(".reader-page img")?.naturalWidth > 0);
    await page.keyboard.press("ArrowRight");
    await waitForStoredPage("Photo Walk", 2);
    await leave();
  });

  test("an issue's regions open the bubble and the study panel lists the page's text", async () => {
    const { page } = session.browser;
    await open("Harbor Monthly");
    await page.waitForFunction(() => document.querySelector(".reader-page img")?.naturalWidth > 0);
    const regions = reader().locator("[data-overlay-target]");
    assert.equal(await regions.count(), 2);
    await regions.first().click();
    const bubble = page.getByRole("dialog", { name: "区域译文" });
    await bubble.getByText("港口醒来了。").waitFor();
    await page.screenshot({ path: join(outputFolder, "reader-issue-bubble.png") });
    await page.keyboard.press("Escape");
    await bubble.waitFor({ state: "detached" });

    await reader().getByRole("button", { name: "本页译文" }).click();
    const panel = reader().getByRole("complementary", { name: "本页原文与译文" });
    await panel.getByText("2 段对照").waitFor();
    await panel.getByText("The harbor wakes up.").waitFor();
    await page.screenshot({ path: join(outputFolder, "reader-issue-panel.png") });
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    await leave();
  });
});

// Files that cannot be read end in their message, and the reader stays usable.
describe("works that cannot be read", () => {
  const broken = {};

  before(async () => {
    const folder = join(session.folder, "broken");
    await mkdir(folder, { recursive: true });
    const pdf = await readFile(session.works.pdf);
    broken.truncated = join(folder, "Half a PDF.pdf");
    await writeFile(broken.truncated, pdf.subarray(0, Math.floor(pdf.length / 3)));
    broken.notZip = join(folder, "Not a Zip.cbz");
    await writeFile(broken.notZip, "this is plain text, not an archive");
    broken.gone = join(folder, "Gone Soon.pdf");
    await writeFile(broken.gone, pdf);
    const imported = await session.vellora.call("ImportDroppedPaths", [Object.values(broken), {}]);
    assert.equal(imported.result.result.added, 3, JSON.stringify(imported.result.result));
    const shelf = join(session.vellora.dataDir, "bookshelf");
    const catalog = JSON.parse(await readFile(join(shelf, "library.json"), "utf8"));
    // The copy the import made, named relative to the bookshelf.
    await unlink(resolve(shelf, catalog.books.find((book) => book.title === "Gone Soon").source));
    await session.browser.page.reload();
    await session.browser.page.getByRole("button", { name: /^我的书库/ }).click();
  });

  for (const [title, message] of [
    ["Gone Soon", "找不到本地文件。请检查文件是否被移动，或重新导入。"],
    ["Half a PDF", null],
    ["Not a Zip", null],
  ]) {
    test(`${title} shows why it cannot be opened`, async () => {
      const { page } = session.browser;
      await page.getByRole("button", { name: new RegExp(`^阅读 ${title}`) }).click();
      await reader().getByRole("heading", { name: "这本作品暂时无法打开" }).waitFor();
      const shown = await reader().getByRole("alert").locator("p").innerText();
      if (message) assert.equal(shown, message);
      else assert.ok(shown.length > 0);
      await reader().getByRole("alert").getByRole("button", { name: "返回书库" }).click();
      await reader().waitFor({ state: "detached" });
    });
  }
});

// Works too large to read whole show the same as the small ones, moving a fraction of their bytes.
describe("large works, read by ranges and entry by entry", () => {
  const large = {};
  // Bytes the page received from the content server for work files and archive entries.
  const traffic = { bytes: 0, whole: 0 };

  before(async () => {
    const maker = await session.browser.context.newPage();
    Object.assign(large, await makeLargeWorks(maker, join(session.folder, "large")));
    await maker.close();
    const imported = await session.vellora.call("ImportDroppedPaths", [Object.values(large), {}]);
    assert.equal(imported.result.result.added, 5, JSON.stringify(imported.result.result));
    const { page } = session.browser;
    page.on("response", async (response) => {
      if (!/\/__vellora\/book\/[^/]+\/(?:source|entry\/)/.test(response.url())) return;
      if (response.status() === 200 && !response.url().includes("/entry/")) traffic.whole += 1;
      traffic.bytes += Number((await response.allHeaders())["content-length"] ?? 0);
    });
    await page.reload();
    await page.getByRole("button", { name: /^我的书库/ }).click();
  });

  afterEach(async () => {
    const { page } = session.browser;
    while (await page.locator("dialog[open]").count()) await page.keyboard.press("Escape");
    if (await reader().count()) await reader().getByRole("button", { name: "返回书库" }).first().click();
    await reader().waitFor({ state: "detached" });
  });

  async function openCounting(title) {
    Object.assign(traffic, { bytes: 0, whole: 0 });
    await open(title);
  }

  test("a large PDF draws its first page from a part of the file and still finds text on page 3", async () => {
    const { page } = session.browser;
    const size = (await stat(large.pdf)).size;
    await openCounting("大样书");
    assert.equal(await drawn(reader().locator("canvas").first()), true);
    assert.equal(await page.getByText("/ 3 页").count(), 1);
    assert.equal(traffic.whole, 0);
    assert.ok(traffic.bytes < size / 2, `${traffic.bytes} of ${size} bytes moved for page 1`);
    await searchFor(words.pdfPage3);
    await page.getByRole("status").getByText(`在第 3 页找到「${words.pdfPage3}」`).waitFor();
    await waitForStoredPage("大样书", 3);
    // Page 3 holds the large picture: drawn once its ranges have come.
    for (let attempt = 0; attempt < 100 && !(await drawn(reader().locator("canvas").first())); attempt += 1) {
      await new Promise((done) => setTimeout(done, 100));
    }
    assert.equal(await drawn(reader().locator("canvas").first()), true);
    await page.screenshot({ path: join(outputFolder, "reader-large-pdf.png") });
    await leave();
  });

  test("a large EPUB shows its chapters with their pictures, sanitised, and finds text in a later chapter", async () => {
    const { page } = session.browser;
    await openCounting("大海边的小镇");
    await reader().locator("h2", { hasText: "第一章 出发" }).waitFor();
    const body = reader().locator(".reader-chapter-body");
    assert.equal(await body.locator("script, [onclick]").count(), 0);
    assert.match(await body.locator("img").getAttribute("src"), /^\/__vellora\/book\/[^/]+\/entry\/\d+$/);
    await page.waitForFunction(() => document.querySelector(".reader-chapter-body img")?.naturalWidth === 300);
    assert.ok(traffic.bytes < 1 << 20, `${traffic.bytes} bytes moved`);
    await searchFor(words.epubChapter2);
    await page.getByRole("status").getByText(`在第 2 章找到「${words.epubChapter2}」`).waitFor();
    await reader().locator("h2", { hasText: "第二章 灯塔" }).waitFor();
    await leave();
  });

  test("a large CBZ shows its pages in natural order, fetched as they are shown", async () => {
    const { page } = session.browser;
    await openCounting("Large Comic");
    await page.waitForFunction(() => document.querySelector(".reader-page img")?.naturalWidth > 0);
    assert.equal(await page.getByText("/ 3 页").count(), 1);
    const shown = await reader().locator(".reader-page img").first().getAttribute("src");
    const listing = await page.evaluate(async (url) => (await fetch(url)).json(), shown.replace(/entry\/\d+$/, "entries"));
    assert.equal(listing.entries[Number(shown.split("/").pop())].name, "1.png");
    assert.ok(traffic.bytes < 1 << 20, `${traffic.bytes} bytes moved`);
    await page.keyboard.press("ArrowRight");
    await waitForStoredPage("Large Comic", 2);
    await page.screenshot({ path: join(outputFolder, "reader-large-cbz.png") });
    await leave();
  });

  for (const title of ["Half a Large PDF", "Large Not a Zip"]) {
    test(`${title} shows why it cannot be opened`, async () => {
      const { page } = session.browser;
      await page.getByRole("button", { name: new RegExp(`^阅读 ${title}`) }).click();
      await reader().getByRole("heading", { name: "这本作品暂时无法打开" }).waitFor();
      assert.ok((await reader().getByRole("alert").locator("p").innerText()).length > 0);
      await reader().getByRole("alert").getByRole("button", { name: "返回书库" }).click();
      await reader().waitFor({ state: "detached" });
    });
  }
});

describe("Chinese text in a PDF printed by Chromium", () => {
  // Chromium's PDFs give the Kangxi or supplement radical for 一 口 人 大 辰 风 … (the same glyph in
  // the CJK font) and often one text item per character.
  const line = "人们望着大海，港口的风吹过星辰，一切都安静了。";
  const title = "港口夜话";

  before(async () => {
    const { page } = session.browser;
    const path = join(session.folder, `${title}.pdf`);
    const maker = await session.browser.context.newPage();
    await printPdf(maker, path, 2, (n) => (n === 2 ? line : "第一页没有这些词。"));
    await maker.close();
    const imported = await session.vellora.call("ImportDroppedPaths", [[path], {}]);
    assert.equal(imported.result.result.added, 1, JSON.stringify(imported.result.result));
    await page.reload();
    await page.getByRole("button", { name: /^我的书库/ }).click();
    await open(title);
  });

  after(leave);

  for (const word of ["大海", "港口", "人们", "风吹", "星辰", "一切"]) {
    test(`finds ${word}`, async () => {
      await searchFor(word);
      await session.browser.page.getByRole("status").getByText(`在第 2 页找到「${word}」`).waitFor();
    });
  }
});
