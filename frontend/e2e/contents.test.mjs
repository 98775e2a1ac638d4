// The works' own tables of contents and the list of search matches, in a real browser against
// browser mode, with works made by the tools that make such works.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import { makeContentsWorks, words } from "./fixtures.mjs";
import { outputFolder, startBrowser, startVellora } from "./harness.mjs";

const session = {};

before(async () => {
  session.vellora = await startVellora();
  session.browser = await startBrowser();
  session.folder = await mkdtemp(join(tmpdir(), "vellora-contents-"));
  const maker = await session.browser.context.newPage();
  session.works = await makeContentsWorks(maker, session.folder);
  await maker.close();
  const imported = await session.vellora.call("ImportDroppedPaths", [Object.values(session.works), {}]);
  assert.equal(imported.result.result.added, 4, JSON.stringify(imported.result.result));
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

const page = () => session.browser.page;
const reader = () => page().locator(".reader-view");
const tree = () => reader().getByRole("tree");
const pageField = () => page().getByRole("textbox", { name: /当前页码|Current page/ }).inputValue();

async function open(title) {
  await page().evaluate(() => performance.clearMarks());
  await page().getByRole("button", { name: new RegExp(`^(阅读|Read) ${title}`) }).click();
  await reader().waitFor();
  await page().waitForFunction(() => performance.getEntriesByName("vellora:page-drawn").length > 0);
}

async function openContents(label = "目录") {
  await reader().locator(".reader-toolbar").getByRole("button", { name: label }).click();
  await tree().waitFor();
}

const rowTitles = () => tree().locator(".reader-contents-title").allTextContents();
const currentRow = () => tree().locator('[aria-current="location"] .reader-contents-title').textContent();
// The mark follows the chapter's scrolling a frame later.
const currentRowIs = (title) => tree().locator('[aria-current="location"]', { hasText: title }).waitFor();

// Whether the element `selector` of the chapter shown stands inside the content area's view.
const inView = (selector) =>
  page().evaluate((css) => {
    const area = document.querySelector(".reader-content").getBoundingClientRect();
    const target = document.querySelector(`.reader-chapter-body ${css}`)?.getBoundingClientRect();
    return Boolean(target) && target.top >= area.top - 1 && target.bottom <= area.bottom + 1;
  }, selector);

describe("tables of contents", () => {
  afterEach(async () => {
    if (await reader().count()) await reader().getByRole("button", { name: /返回书库|Back to library/ }).first().click();
    await reader().waitFor({ state: "detached" });
  });

  test("a PDF's outline, printed by Chromium from its headings, leads to its pages", async () => {
    await open("灯塔手册");
    await openContents();
    assert.deepEqual(await rowTitles(), ["第一章 出发", "Chapter Two", "Chapter Three", "Three and a half", "尾声"]);
    assert.deepEqual(await tree().locator(".reader-contents-page").allTextContents(), ["1", "2", "3", "3", "4"]);
    assert.equal(await currentRow(), "第一章 出发");
    await tree().getByRole("treeitem", { name: /Chapter Three/ }).click();
    assert.equal(await pageField(), "3");
    assert.equal(await currentRow(), "Chapter Three");
    // The keyboard: the list takes the arrows, Enter jumps; the page keys turn pages elsewhere.
    await tree().focus();
    await page().keyboard.press("ArrowDown");
    await page().keyboard.press("ArrowDown");
    await page().keyboard.press("Enter");
    assert.equal(await pageField(), "4");
    assert.equal(await currentRow(), "尾声");
    await page().screenshot({ path: join(outputFolder, "contents-pdf.png") });
  });

  test("an EPUB 3's navigation document leads to its chapters and to a section far down one", async () => {
    await open("港口故事");
    await openContents();
    assert.deepEqual(await rowTitles(), ["第一章 出发", "第二章 灯塔", "夜里的灯", "第三章 归来"]);
    await tree().getByRole("treeitem", { name: "夜里的灯" }).click();
    // The title page is the first chapter.
    assert.equal(await pageField(), "3");
    await page().waitForFunction(() => document.querySelector(".reader-content").scrollTop > 200);
    assert.equal(await inView('[id="夜里的灯"]'), true);
    await currentRowIs("夜里的灯");
    // Back up to the chapter's own heading, a few lines below its top.
    await tree().getByRole("treeitem", { name: "第二章 灯塔" }).click();
    await page().waitForFunction(() => document.querySelector(".reader-content").scrollTop < 400);
    assert.equal(await inView('[id="第二章-灯塔"] h1'), true);
    await currentRowIs("第二章 灯塔");
    await page().screenshot({ path: join(outputFolder, "contents-epub3.png") });
  });

  test("an EPUB 2's NCX leads to its chapters", async () => {
    await open("Harbour Tales");
    await openContents();
    assert.deepEqual(await rowTitles(), ["Harbour Tales", "第一章 出发", "第二章 灯塔", "夜里的灯", "第三章 归来"]);
    await tree().getByRole("treeitem", { name: "第三章 归来" }).click();
    // The title page is the first chapter.
    assert.equal(await pageField(), "4");
    assert.match(await reader().locator(".reader-chapter-body").textContent(), /船回到了港口/);
  });

  test("a text's chapter lines lead to their lines, in English too", async () => {
    await open("旧城纪事");
    await openContents();
    assert.deepEqual(await rowTitles(), ["第一章 老街", "第二章 码头", "第三章 钟楼"]);
    await tree().getByRole("treeitem", { name: "第三章 钟楼" }).click();
    const chapter = Number(await pageField());
    assert.ok(chapter > 1, `chapter ${chapter}`);
    await page().waitForFunction(() =>
      [...document.querySelectorAll(".reader-chapter-body p")].some((paragraph) => {
        if (!paragraph.textContent.startsWith("第三章 钟楼")) return false;
        const area = document.querySelector(".reader-content").getBoundingClientRect();
        const top = paragraph.getBoundingClientRect().top;
        return top >= area.top && top < area.top + area.height / 2;
      }),
    );
    await page().screenshot({ path: join(outputFolder, "contents-txt.png") });

    await reader().getByRole("button", { name: "返回书库" }).first().click();
    await page().evaluate(() => localStorage.setItem("vellora.interfaceLocale", "en"));
    await page().reload();
    await page().getByRole("button", { name: /^My library/ }).click();
    await open("旧城纪事");
    await openContents("Contents");
    assert.equal(await reader().getByRole("complementary").getAttribute("aria-label"), "Contents");
    await page().screenshot({ path: join(outputFolder, "contents-txt-en.png") });
    await page().evaluate(() => localStorage.setItem("vellora.interfaceLocale", "zh-CN"));
    await reader().getByRole("button", { name: "Back to library" }).first().click();
    await page().reload();
    await page().getByRole("button", { name: /^我的书库/ }).click();
  });
});

describe("the list of matches", () => {
  test("lists the matches of a PDF with their pages, goes to one when clicked, and Enter still goes to the next", async () => {
    await open("灯塔手册");
    await reader().getByRole("button", { name: "查找" }).click();
    await page().getByRole("searchbox", { name: "搜索作品文字" }).fill(words.contents.toLowerCase());
    await page().keyboard.press("Enter");
    const results = page().getByRole("list", { name: "查找结果" });
    await results.getByRole("button").nth(1).waitFor();
    await page().getByText("找到 2 处").waitFor();
    assert.deepEqual(await results.locator(".reader-search-where").allTextContents(), ["第 2 页", "第 4 页"]);
    assert.deepEqual(await results.locator("mark").allTextContents(), [words.contents, words.contents]);
    assert.equal(await pageField(), "2");
    await results.getByRole("button").nth(1).click();
    assert.equal(await pageField(), "4");
    await page().screenshot({ path: join(outputFolder, "search-results-pdf.png") });
    await page().getByRole("searchbox", { name: "搜索作品文字" }).press("Enter");
    await page().getByRole("status").getByText(`在第 2 页找到「${words.contents.toLowerCase()}」`).waitFor();
    assert.equal(await pageField(), "2");
    await reader().getByRole("button", { name: "返回书库" }).first().click();
  });

  test("goes to a match far down an EPUB chapter and marks it", async () => {
    await open("港口故事");
    await reader().getByRole("button", { name: "查找" }).click();
    await page().getByRole("searchbox", { name: "搜索作品文字" }).fill("夜里，灯塔");
    await page().keyboard.press("Enter");
    const results = page().getByRole("list", { name: "查找结果" });
    await results.getByRole("button").first().click();
    assert.equal(await pageField(), "3");
    await page().waitForFunction(() => document.querySelector(".reader-content").scrollTop > 200);
    assert.equal(await page().evaluate(() => CSS.highlights.get("reader-search-match")?.size), 1);
    await page().screenshot({ path: join(outputFolder, "search-results-epub.png") });
    await reader().getByRole("button", { name: "返回书库" }).first().click();
  });
});
