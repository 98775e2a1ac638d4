// Comics read the way people read them, in a real browser against the real program: right to
// left, spreads with and without the cover alone, a wide page alone, the thumbnail strip, and the
// work's choices kept across a restart.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { makeComic, makeWorks } from "./fixtures.mjs";
import { outputFolder, startBrowser, startVellora } from "./harness.mjs";

const session = {};
const comic = "Manga Nine";

before(async () => {
  session.folder = await mkdtemp(join(tmpdir(), "vellora-comics-"));
  session.dataDir = join(session.folder, "data");
  session.vellora = await startVellora({ dataDir: session.dataDir });
  session.browser = await startBrowser();
  const maker = await session.browser.context.newPage();
  const comicPath = await makeComic(maker, join(session.folder, `${comic}.cbz`));
  const works = await makeWorks(maker, join(session.folder, "works"));
  await maker.close();
  const manga = await session.vellora.call("ImportDroppedPaths", [[comicPath], { category: "漫画" }]);
  assert.equal(manga.result.result.added, 1, JSON.stringify(manga));
  const others = await session.vellora.call("ImportDroppedPaths", [[works.pdf, works.catalog], {}]);
  assert.equal(others.result.result.added, 2, JSON.stringify(others));
  await mkdir(outputFolder, { recursive: true });
  await showLibrary();
});

after(async () => {
  await session.browser.close();
  await session.vellora.stop();
  await rm(session.folder, { recursive: true, force: true });
});

const page = () => session.browser.page;
const reader = () => page().locator(".reader-view");
const button = (name) => reader().getByRole("button", { name, exact: true });

async function showLibrary() {
  await page().goto(session.vellora.address);
  const start = page().getByRole("button", { name: "开始使用" });
  await start.or(page().getByRole("button", { name: /^我的书库/ })).first().waitFor();
  if (await start.isVisible()) await start.click();
  await page().getByRole("button", { name: /^我的书库/ }).click();
}

async function open(title) {
  await page().getByRole("button", { name: new RegExp(`^阅读 ${title}`) }).click();
  await reader().waitFor();
  await page().waitForFunction(() => {
    const pictures = [...document.querySelectorAll(".reader-page img, .reader-page canvas")];
    return pictures.length > 0 && pictures.every((picture) => picture.width > 0 && (picture.naturalWidth ?? 1) > 0);
  });
}

async function leave() {
  while (await page().locator("dialog[open]").count()) await page().keyboard.press("Escape");
  await button("返回书库").click();
  await reader().waitFor({ state: "detached" });
}

async function stored(title) {
  const { result } = await session.vellora.call("Library");
  return result.books.find((book) => book.title.startsWith(title));
}

async function waitForStoredPage(title, number) {
  for (let attempt = 0; attempt < 50; attempt += 1) {
    if ((await stored(title)).page === number) return;
    await new Promise((done) => setTimeout(done, 100));
  }
  assert.fail(`${title} did not store page ${number}: ${(await stored(title)).page}`);
}

// Waits until the pages in view, as they stand from left to right, are `numbers`, drawn. A wide
// page is known only once measured, so a spread may settle a moment after a turn.
async function expectSpread(numbers) {
  const shown = () =>
    reader()
      .locator(".reader-page img")
      .evaluateAll((pictures) =>
        pictures
          .filter((picture) => picture.naturalWidth > 0)
          .map((picture) => [Number(picture.alt.match(/\d+/)[0]), picture.getBoundingClientRect().x])
          .sort((a, b) => a[1] - b[1])
          .map(([number]) => number),
      );
  for (let attempt = 0; attempt < 50; attempt += 1) {
    if (JSON.stringify(await shown()) === JSON.stringify(numbers)) return;
    await new Promise((done) => setTimeout(done, 100));
  }
  assert.deepEqual(await shown(), numbers);
}

// A click near one edge of the content area, beside the page.
async function clickHalf(side) {
  const area = reader().locator("main.reader-content");
  const box = await area.boundingBox();
  await area.click({ position: { x: side === "left" ? 30 : box.width - 30, y: box.height / 2 } });
}

async function typePage(number) {
  await page().getByRole("textbox", { name: "当前页码" }).fill(String(number));
  await page().keyboard.press("Enter");
  await page().getByRole("textbox", { name: "当前页码" }).blur();
}

describe("reading comics", () => {
  test("a comic opens left to right until chosen otherwise, then turns right to left by keys and clicks", async () => {
    await open(comic);
    assert.equal((await stored(comic)).category, "漫画");
    assert.equal(await button("从左到右").getAttribute("aria-pressed"), "false");
    await page().keyboard.press("ArrowRight");
    await waitForStoredPage(comic, 2);

    await button("从左到右").click();
    await button("从右到左").waitFor();
    await button("从右到左").blur();
    await page().keyboard.press("ArrowLeft");
    await waitForStoredPage(comic, 3);
    await page().keyboard.press("PageDown");
    await waitForStoredPage(comic, 4);
    await page().keyboard.press("ArrowRight");
    await waitForStoredPage(comic, 3);
    await clickHalf("left");
    await waitForStoredPage(comic, 4);
    await clickHalf("right");
    await waitForStoredPage(comic, 3);

    // The bar is mirrored: next stands on the left.
    const next = await button("下一页").boundingBox();
    const previous = await button("上一页").boundingBox();
    assert.ok(next.x < previous.x, `next at ${next.x}, previous at ${previous.x}`);
    await page().screenshot({ path: join(outputFolder, "comics-rtl-single.png") });
  });

  test("spreads pair with no offset or with the cover alone, the later page on the left, a wide page alone", async () => {
    await button("单页").click();
    await typePage(3);
    await waitForStoredPage(comic, 3);
    await expectSpread([4, 3]);

    // One click moves the pairing by a page; the position stays.
    await button("无偏移").click();
    await expectSpread([3, 2]);
    assert.equal(await page().getByRole("textbox", { name: "当前页码" }).inputValue(), "3");
    await page().screenshot({ path: join(outputFolder, "comics-rtl-cover-spread.png") });

    await button("封面单独").blur();
    await page().keyboard.press("ArrowLeft");
    await waitForStoredPage(comic, 5);
    await expectSpread([5, 4]);
    const upright = await reader().locator(".reader-page").first().boundingBox();
    await clickHalf("left");
    await waitForStoredPage(comic, 6);
    await expectSpread([6]);
    // The double page takes the room of two.
    const wide = await reader().locator(".reader-page").boundingBox();
    assert.ok(wide.width > upright.width * 1.8, `the wide page is ${wide.width} pixels, a page ${upright.width}`);
    await page().screenshot({ path: join(outputFolder, "comics-rtl-wide.png") });

    await page().keyboard.press("ArrowLeft");
    await waitForStoredPage(comic, 8);
    await expectSpread([8, 7]);
    await page().keyboard.press("ArrowRight");
    await waitForStoredPage(comic, 6);
    await page().keyboard.press("ArrowRight");
    await waitForStoredPage(comic, 5);

    await typePage(1);
    await expectSpread([1]);
    await button("封面单独").click();
    await expectSpread([2, 1]);
    await button("无偏移").click();
    await expectSpread([1]);
  });

  test("the strip runs right to left, marks the spread and jumps", async () => {
    await button("缩略图").click();
    const strip = reader().getByRole("navigation", { name: "页面缩略图" });
    await page().waitForFunction(() =>
      [...document.querySelectorAll(".reader-strip img")].some((image) => image.naturalWidth > 0),
    );
    const first = await strip.getByRole("button", { name: "第 1 页" }).boundingBox();
    const second = await strip.getByRole("button", { name: "第 2 页" }).boundingBox();
    assert.ok(first.x > second.x, "page 1 stands rightmost");

    await strip.getByRole("button", { name: "第 7 页" }).click();
    await waitForStoredPage(comic, 7);
    await expectSpread([8, 7]);
    const marked = await strip.locator("[aria-current=page]").allInnerTexts();
    assert.deepEqual(marked.map((text) => text.trim()), ["7", "8"]);
    await page().screenshot({ path: join(outputFolder, "comics-rtl-strip.png") });
  });

  test("bookmarks and the saved position are page numbers in right-to-left spreads", async () => {
    await page().evaluate(() => document.activeElement?.blur());
    await page().keyboard.press("b");
    await page().getByRole("status").getByText("已添加书签，可在列表中按需重命名").waitFor();
    assert.deepEqual((await stored(comic)).bookmarks, [7]);
    assert.equal((await stored(comic)).page, 7);
    await leave();
  });

  test("search and the translation overlay work right to left with the cover alone", async () => {
    await open("Harbor Monthly");
    await button("从左到右").click();
    await button("单页").click();
    await button("无偏移").click();
    await typePage(3);
    await expectSpread([3, 2]);

    await button("查找").click();
    await page().getByRole("searchbox", { name: "搜索作品文字" }).fill("Boats");
    await page().getByRole("button", { name: "查找下一处" }).click();
    await page().getByRole("status").getByText("在第 1 页找到「Boats」").waitFor();
    await waitForStoredPage("Harbor Monthly", 1);
    await expectSpread([1]);

    await reader().locator("[data-overlay-target]").first().click();
    await page().getByRole("dialog", { name: "区域译文" }).getByText("港口醒来了。").waitFor();
    await page().screenshot({ path: join(outputFolder, "comics-rtl-overlay.png") });
    await page().keyboard.press("Escape");
    await page().keyboard.press("Escape");
    await button("本页译文").click();
    await reader().getByRole("complementary", { name: "本页原文与译文" }).getByText("2 段对照").waitFor();
    await leave();
  });

  test("a PDF's strip shows its pages drawn small", async () => {
    await open("中文样书");
    await button("缩略图").click();
    await page().waitForFunction(() => {
      const pictures = [...document.querySelectorAll(".reader-strip img")];
      const drawn = (image) => image.naturalWidth > 0 && image.src.startsWith("data:image/jpeg");
      return pictures.length === 3 && pictures.every(drawn);
    });
    const height = await reader().locator(".reader-strip img").first().evaluate((image) => image.naturalHeight);
    assert.ok(height <= 192, `thumbnail drawn ${height} pixels high`);
    await page().screenshot({ path: join(outputFolder, "comics-pdf-strip.png") });
    await leave();
  });

  test("the choices are the work's own and survive a restart, beside an untouched catalog", async () => {
    const shelf = join(session.dataDir, "bookshelf");
    const catalog = JSON.parse(await readFile(join(shelf, "library.json"), "utf8"));
    assert.deepEqual(Object.keys(catalog), ["version", "books", "categories", "series", "settings", "initialized"]);
    for (const book of catalog.books) assert.equal(["direction", "offset", "strip"].some((key) => key in book), false);
    const preferences = JSON.parse(await readFile(join(shelf, "reader-preferences.json"), "utf8"));
    const id = (await stored(comic)).id;
    assert.deepEqual(preferences.works[id], { direction: "rtl", offset: "cover", strip: true });

    await session.vellora.stop();
    session.vellora = await startVellora({ dataDir: session.dataDir });
    await showLibrary();
    await open(comic);
    await button("从右到左").waitFor();
    await reader().getByRole("navigation", { name: "页面缩略图" }).waitFor();
    assert.equal(await page().getByRole("textbox", { name: "当前页码" }).inputValue(), "7");
    await button("单页").click();
    await button("封面单独").waitFor();
    await expectSpread([8, 7]);
    await page().screenshot({ path: join(outputFolder, "comics-after-restart.png") });
    await leave();

    // Another work keeps its own choices.
    await open("中文样书");
    await button("从左到右").waitFor();
    await leave();
  });
});
