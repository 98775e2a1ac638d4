// The library screens in a real browser, over a library the real program imported.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { printPdf } from "./fixtures.mjs";
import { outputFolder, startBrowser, startVellora } from "./harness.mjs";

const session = {};

// Sixty short texts, "Note 01" … "Note 60", and two PDFs of a magazine whose name is in capitals.
async function makeLibrary(folder, browserPage) {
  await mkdir(join(folder, "notes"), { recursive: true });
  for (let n = 1; n <= 60; n += 1) {
    await writeFile(join(folder, "notes", `Note ${String(n).padStart(2, "0")}.txt`), `第 ${n} 篇笔记。`);
  }
  const magazines = [join(folder, "POPEYE 2026年1月号.pdf"), join(folder, "POPEYE 2026年2月号.pdf")];
  for (const path of magazines) await printPdf(browserPage, path, 1);
  return [join(folder, "notes"), ...magazines];
}

before(async () => {
  session.vellora = await startVellora();
  session.browser = await startBrowser();
  session.folder = await mkdtemp(join(tmpdir(), "vellora-library-"));
  const maker = await session.browser.context.newPage();
  const paths = await makeLibrary(session.folder, maker);
  await maker.close();
  const imported = await session.vellora.call("ImportDroppedPaths", [paths, {}]);
  assert.equal(imported.result.result.added, 62, JSON.stringify(imported.result.result));
  await mkdir(outputFolder, { recursive: true });
  const { page } = session.browser;
  // Every cover the screens generate, by work.
  session.savedCovers = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/__vellora/ipc/SaveCover")) session.savedCovers.push(JSON.parse(request.postData())[0]);
  });
  await page.goto(session.vellora.address);
  await page.getByRole("button", { name: "开始使用" }).click();
  await page.locator(".sidebar").waitFor();
});

after(async () => {
  await session.browser.close();
  await session.vellora.stop();
  await rm(session.folder, { recursive: true, force: true });
});

const main = () => session.browser.page.locator(".main-area");
const cards = () => main().locator(".book-card");
const library = async () => (await session.vellora.call("Library")).result;

async function goTo(name) {
  await session.browser.page.locator(".sidebar").getByRole("button", { name: new RegExp(`^${name}`) }).click();
}

describe("library screens", () => {
  test("the home view, then 24, 48 and 60 cards while scrolling, and 24 again after a sort", async () => {
    const { page } = session.browser;
    await main().getByText("YOUR LIBRARY").waitFor();
    await page.screenshot({ path: join(outputFolder, "library-home-zh.png") });
    await goTo("我的书库");
    await cards().nth(23).waitFor();
    assert.equal(await cards().count(), 24);
    await page.screenshot({ path: join(outputFolder, "library-list-zh.png") });
    for (const expected of [48, 62]) {
      await main().evaluate((element) => element.scrollTo(0, element.scrollHeight));
      await page.waitForFunction((count) => document.querySelectorAll(".book-card").length === count, expected);
    }
    await main().getByRole("combobox", { name: "排序" }).selectOption("title");
    await page.waitForFunction(() => document.querySelectorAll(".book-card").length === 24);
    assert.match(await cards().first().innerText(), /Note 01/);
  });

  test("a work shown on the home shelf and in the list has its cover generated and stored once", async () => {
    const { page } = session.browser;
    await goTo("首页");
    await main().locator(".book-card").first().waitFor();
    const shelf = await main().locator(".book-card-open").evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label")));
    await goTo("我的书库");
    await cards().first().waitFor();
    const { books } = await library();
    for (let attempt = 0; attempt < 50; attempt += 1) {
      const stored = (await library()).books.filter((book) => book.cover && shelf.includes(`阅读 ${book.title}`));
      if (stored.length === shelf.length) break;
      await page.waitForTimeout(200);
    }
    const shelfIds = books.filter((book) => shelf.includes(`阅读 ${book.title}`)).map((book) => book.id);
    assert.equal(shelfIds.length, 4);
    for (const id of shelfIds) assert.equal(session.savedCovers.filter((saved) => saved === id).length, 1, id);
    assert.equal(new Set(session.savedCovers).size, session.savedCovers.length);
  });

  test("a search in lower case finds the works of a series written in capitals", async () => {
    const { page } = session.browser;
    await page.getByRole("searchbox", { name: "搜索书库" }).fill("popeye");
    await page.waitForFunction(() => document.querySelectorAll(".book-card").length === 2);
    await main().getByRole("heading", { name: "搜索「popeye」" }).waitFor();
    await page.getByRole("button", { name: "清空搜索" }).click();
  });

  test("a title of more than 200 characters in many scripts keeps its card the size of the others", async () => {
    const { page } = session.browser;
    const long = "長い題名 Ελληνικά العربية עברית हिन्दी ไทย 한국어 Кириллица ".repeat(4).trim();
    assert.ok(long.length > 200);
    const note = (await library()).books.find((book) => book.title === "Note 02");
    await session.vellora.call("Update", [note.id, { title: long }]);
    await page.reload();
    await goTo("我的书库");
    await main().getByRole("combobox", { name: "排序" }).selectOption("title");
    const card = main().locator(".book-card", { hasText: "Кириллица" });
    await card.waitFor();
    const [mine, other] = [await card.boundingBox(), await cards().first().boundingBox()];
    assert.equal(Math.round(mine.width), Math.round(other.width));
    assert.ok(mine.height <= other.height + 1, `${mine.height} > ${other.height}`);
    await page.screenshot({ path: join(outputFolder, "library-long-title.png") });
    await session.vellora.call("Update", [note.id, { title: "Note 02" }]);
    await page.reload();
  });

  test("a series is created, renamed and removed in the category overview", async () => {
    const { page } = session.browser;
    await goTo("杂志");
    await main().getByRole("button", { name: "新建子分类" }).first().click();
    const editor = page.getByRole("dialog", { name: "新建子分类" });
    await editor.getByRole("textbox", { name: "子分类名称" }).fill("旅行杂志");
    await editor.getByRole("button", { name: "创建子分类" }).click();
    await page.getByRole("status").getByText("子分类已创建，可在导入或作品详情中归档。").waitFor();
    await page.screenshot({ path: join(outputFolder, "library-categories-zh.png") });

    await main().getByRole("button", { name: "编辑 旅行杂志 子分类" }).click();
    const edit = page.getByRole("dialog", { name: "编辑子分类" });
    await edit.getByRole("textbox", { name: "子分类名称" }).fill("旅行");
    await edit.getByRole("button", { name: "保存子分类" }).click();
    await page.getByRole("status").getByText("子分类名称已更新").waitFor();
    assert.ok((await library()).series.some((series) => series.name === "旅行"));

    await main().getByRole("button", { name: "编辑 旅行 子分类" }).click();
    await edit.getByRole("button", { name: "移除子分类" }).click();
    await edit.getByRole("button", { name: "确认移除子分类" }).click();
    await page.getByRole("status").getByText("子分类已移除，作品与阅读记录仍然保留。").waitFor();
    assert.equal((await library()).series.some((series) => series.name === "旅行"), false);
  });

  test("the detail dialog renames with Enter, keeps the title on Escape, moves, favourites and removes", async () => {
    const { page } = session.browser;
    await goTo("我的书库");
    await main().getByRole("combobox", { name: "排序" }).selectOption("title");
    await main().getByRole("button", { name: "Note 05的详情" }).click();
    const detail = page.getByRole("dialog", { name: "作品详情" });
    await detail.getByRole("button", { name: "编辑作品名称" }).click();
    await detail.getByRole("textbox", { name: "作品名称" }).fill("改过的笔记");
    await page.keyboard.press("Escape");
    assert.equal(await detail.isVisible(), true);
    assert.equal(await detail.getByRole("textbox", { name: "作品名称" }).count(), 0);
    await detail.getByRole("button", { name: "编辑作品名称" }).click();
    await detail.getByRole("textbox", { name: "作品名称" }).fill("改过的笔记");
    await page.keyboard.press("Enter");
    await page.getByRole("status").getByText("作品名称已保存").waitFor();
    const work = () => library().then((snapshot) => snapshot.books.find((book) => book.title === "改过的笔记"));
    assert.ok(await work());

    await detail.getByRole("combobox", { name: "一级分类" }).selectOption("杂志");
    await page.waitForFunction(() => true);
    for (let attempt = 0; attempt < 30 && (await work()).category !== "杂志"; attempt += 1) await page.waitForTimeout(100);
    assert.equal((await work()).category, "杂志");
    const popeye = (await library()).series.find((series) => series.name === "POPEYE");
    await detail.getByRole("combobox", { name: "子分类" }).selectOption(popeye.id);
    await page.getByRole("status").getByText("子分类已更新").waitFor();
    assert.equal((await work()).seriesId, popeye.id);

    await detail.getByRole("button", { name: "收藏" }).click();
    await page.getByRole("status").getByText("已加入收藏").waitFor();
    assert.equal((await work()).favorite, true);
    await page.screenshot({ path: join(outputFolder, "library-detail-zh.png") });

    await detail.getByRole("button", { name: "从书库移除" }).click();
    await detail.getByRole("button", { name: "确认移除" }).click();
    await page.getByRole("status").getByText("已从书库移除，原文件仍然保留。").waitFor();
    assert.equal(await work(), undefined);
  });

  test("an import through the dialog reaches the chosen category and series", async () => {
    const { page } = session.browser;
    const extra = join(session.folder, "POPEYE 2026年3月号.pdf");
    await writeFile(extra, await (await import("node:fs/promises")).readFile(join(session.folder, "POPEYE 2026年1月号.pdf")));
    const popeye = (await library()).series.find((series) => series.name === "POPEYE");
    await page.keyboard.press("Control+o");
    const dialog = page.getByRole("dialog", { name: "导入作品" });
    await dialog.getByRole("combobox", { name: "一级分类" }).selectOption("杂志");
    await dialog.getByRole("combobox", { name: "子分类" }).selectOption(popeye.id);
    // Browser mode opens the browser's own picker and uploads the chosen file.
    const chooser = page.waitForEvent("filechooser");
    await dialog.getByRole("button", { name: /拖放文件到这里/ }).click();
    await (await chooser).setFiles(extra);
    await dialog.waitFor({ state: "detached" });
    const added = (await library()).books.find((book) => book.title.includes("3月号"));
    assert.equal(added.category, "杂志");
    assert.equal(added.seriesId, popeye.id);
  });

  test("theme and font size persist across a reload; the views in English", async () => {
    const { page } = session.browser;
    await goTo("设置");
    await main().getByRole("button", { name: /深空黑/ }).click();
    await main().getByRole("button", { name: "增大字号" }).click();
    await main().getByText("20 px").waitFor();
    await page.screenshot({ path: join(outputFolder, "library-settings-zh.png") });
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "night");
    assert.equal((await library()).settings.fontSize, 20);

    await page.evaluate(() => localStorage.setItem("vellora.interfaceLocale", "en"));
    await page.reload();
    await page.locator(".sidebar").waitFor();
    for (const [name, file] of [
      ["Home", "library-home-en.png"],
      ["My library", "library-list-en.png"],
      ["Magazines", "library-categories-en.png"],
      ["Settings", "library-settings-en.png"],
    ]) {
      await goTo(name);
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(outputFolder, file) });
    }
    await session.vellora.call("Settings", [{ theme: "paper", fontSize: 19 }]);
    await page.evaluate(() => localStorage.setItem("vellora.interfaceLocale", "zh-CN"));
    await page.reload();
  });
});
