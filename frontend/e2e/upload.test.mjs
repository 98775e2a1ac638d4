// Browser mode on its own, as a person on another machine uses it: works come in through the
// browser's file pickers and drops, are uploaded to the program and imported where they were sent.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdir, mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { makeWorks } from "./fixtures.mjs";
import { outputFolder, startBrowser, startVellora } from "./harness.mjs";

const session = {};

before(async () => {
  session.vellora = await startVellora();
  session.browser = await startBrowser();
  session.folder = await mkdtemp(join(tmpdir(), "vellora-upload-"));
  const maker = await session.browser.context.newPage();
  session.works = await makeWorks(maker, join(session.folder, "works"));
  await maker.close();
  await mkdir(outputFolder, { recursive: true });
  const { page } = session.browser;
  await page.goto(session.vellora.address);
  await page.getByRole("button", { name: "开始使用" }).click();
  await page.locator(".sidebar").waitFor();
});

after(async () => {
  await session.browser.close();
  await session.vellora.stop();
  await rm(session.folder, { recursive: true, force: true });
});

const library = async () => (await session.vellora.call("Library")).result;
const dialog = () => session.browser.page.getByRole("dialog", { name: "导入作品" });
const toastWith = (text) => session.browser.page.getByRole("status").filter({ hasText: text });

// Every file below a folder, relative to it ("" when the folder is missing).
async function filesBelow(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true }).catch(() => []);
  return entries.filter((entry) => entry.isFile()).map((entry) => join(entry.parentPath, entry.name).slice(folder.length + 1));
}

// So that the next toast awaited is the next import's.
async function dismissToast() {
  const close = session.browser.page.getByRole("status").getByRole("button", { name: /关闭提示|Dismiss/ });
  if (await close.count()) await close.first().click();
}

async function openImportDialog(category, series) {
  const { page } = session.browser;
  await dismissToast();
  await page.keyboard.press("Control+o");
  await dialog().waitFor();
  await dialog().getByRole("combobox", { name: "一级分类" }).selectOption(category);
  if (category !== "auto") await dialog().getByRole("combobox", { name: "子分类" }).selectOption(series);
}

// Chooses `paths` in the picker that the dialog's button opens.
async function pick(buttonName, paths) {
  const { page } = session.browser;
  const chooser = page.waitForEvent("filechooser");
  await dialog().getByRole("button", { name: buttonName }).click();
  await (await chooser).setFiles(paths);
}

// Files and folders dragged from the system's file manager onto the page at `where` (its middle by
// default): a drag whose data holds their paths, as the browser receives one from outside.
async function dropFromOutside(paths, where = { x: 700, y: 500 }) {
  const { page, context } = session.browser;
  await dismissToast();
  const cdp = await context.newCDPSession(page);
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"]) {
    await cdp.send("Input.dispatchDragEvent", { type, ...where, data });
    // Over the library the drop overlay shows before anything is dropped.
    if (type === "dragOver" && !(await dialog().count())) await page.locator(".drop-overlay").waitFor();
  }
  await cdp.detach();
}

// Holds every file request of an upload for `milliseconds`, so that its progress can be seen.
async function slowUploads(milliseconds) {
  const { context } = session.browser;
  await context.route(/\/__vellora\/upload\/[0-9a-f]+\?name=/, async (route) => {
    await new Promise((done) => setTimeout(done, milliseconds));
    await route.continue().catch(() => {});
  });
}

async function normalUploads() {
  await session.browser.context.unrouteAll({ behavior: "ignoreErrors" });
}

describe("browser mode imports by upload", () => {
  test("a PDF and an EPUB through the file picker land in the chosen category and series", async () => {
    const { page } = session.browser;
    const series = (await session.vellora.call("AddSeries", ["漫画", "上传测试"])).result.series.find(
      (each) => each.name === "上传测试",
    );
    await page.reload();
    await page.locator(".sidebar").waitFor();
    await openImportDialog("漫画", series.id);
    await slowUploads(700);
    await pick(/拖放文件到这里/, [session.works.pdf, session.works.epub]);
    const progress = dialog().locator(".upload-progress");
    await progress.getByText("0 / 2 个文件").waitFor();
    assert.match(await progress.innerText(), /正在上传 .+ \/ .+/);
    await page.screenshot({ path: join(outputFolder, "upload-progress-dialog.png") });
    await toastWith("已导入 2 本作品").waitFor();
    await normalUploads();
    await dialog().waitFor({ state: "detached" });
    await page.screenshot({ path: join(outputFolder, "upload-result-files.png") });

    const works = (await library()).books;
    assert.deepEqual(works.map((work) => [work.title, work.format, work.category, work.seriesId]).sort(), [
      ["中文样书", "PDF", "漫画", series.id],
      ["海边的小镇", "EPUB", "漫画", series.id],
    ]);
    assert.deepEqual(await filesBelow(join(session.vellora.dataDir, "upload-staging")), []);
    // Both were copied into their works' folders; nothing of the upload is kept.
    assert.deepEqual(await filesBelow(join(session.vellora.dataDir, "uploads")), []);
  });

  test("a drop on the import dialog's button goes where the dialog says", async () => {
    await openImportDialog("书籍", "none");
    const box = await dialog().getByRole("button", { name: /拖放文件到这里/ }).boundingBox();
    await dropFromOutside([session.works.txt], { x: box.x + box.width / 2, y: box.y + box.height / 2 });
    await toastWith("已导入 1 本作品").waitFor();
    await dialog().waitFor({ state: "detached" });
    const work = (await library()).books.find((each) => each.title === "旧报纸");
    assert.deepEqual([work.format, work.category, work.seriesId], ["TXT", "书籍", null]);
  });

  test("a folder of images through the folder picker becomes one work that reads in place", async () => {
    const { page } = session.browser;
    await openImportDialog("书籍", "none");
    await pick(/导入整个文件夹/, session.works.images);
    await toastWith("已导入 1 本作品").waitFor();
    const work = (await library()).books.find((each) => each.title === "Photo Walk");
    assert.equal(work.format, "画册");
    assert.equal(work.category, "书籍");
    assert.equal(work.seriesId, null);
    assert.equal(work.total, 3);
    const kept = await filesBelow(join(session.vellora.dataDir, "uploads"));
    assert.deepEqual(kept.map((path) => path.split("/").slice(1).join("/")).sort(), ["Photo Walk/1.png", "Photo Walk/2.png", "Photo Walk/3.png"]);

    // It opens in the reader, its pages read from the kept folder.
    await page.getByRole("button", { name: /^我的书库/ }).click();
    await page.getByRole("button", { name: /^阅读 Photo Walk/ }).first().click();
    const reader = page.locator(".reader-view");
    await reader.waitFor();
    await page.waitForFunction(() => document.querySelector(".reader-page img")?.naturalWidth > 0);
    await page.screenshot({ path: join(outputFolder, "upload-result-folder-reader.png") });
    await reader.getByRole("button", { name: "返回书库" }).first().click();
    await reader.waitFor({ state: "detached" });
  });

  test("a drop of a PDF, an EPUB and an image folder lands in the category being browsed", async () => {
    const { page } = session.browser;
    await page.locator(".sidebar").getByRole("button", { name: /^杂志/ }).click();
    const before = (await library()).books.length;
    await slowUploads(400);
    await dropFromOutside([session.works.pdf, session.works.epub, session.works.images]);
    const progress = page.locator(".drop-overlay .upload-progress");
    await progress.getByText(/^[0-4] \/ 5 个文件$/).waitFor();
    await page.screenshot({ path: join(outputFolder, "upload-progress-drop.png") });
    await toastWith("已导入 3 本作品").waitFor();
    await normalUploads();
    await page.locator(".drop-overlay").waitFor({ state: "detached" });
    await page.screenshot({ path: join(outputFolder, "upload-result-drop.png") });

    const added = (await library()).books.slice(before);
    assert.deepEqual(added.map((work) => [work.title, work.category]).sort(), [
      ["Photo Walk", "杂志"],
      ["中文样书", "杂志"],
      ["海边的小镇", "杂志"],
    ]);
    assert.deepEqual(await filesBelow(join(session.vellora.dataDir, "upload-staging")), []);
  });

  test("a long upload shows its progress and can be cancelled, in English, leaving nothing", async () => {
    const { page, context } = session.browser;
    await page.evaluate(() => localStorage.setItem("vellora.interfaceLocale", "en"));
    await page.reload();
    await page.locator(".sidebar").waitFor();
    const before = (await library()).books.length;
    const big = join(session.folder, "Long Scan.pdf");
    await writeFile(big, Buffer.concat([Buffer.from("%PDF-1.4\n"), randomBytes(12 << 20)]));
    // A slow link: 2 MB a second up.
    const cdp = await context.newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", {
      offline: false,
      latency: 20,
      downloadThroughput: -1,
      uploadThroughput: 2 << 20,
    });
    await page.keyboard.press("Control+o");
    const imports = page.getByRole("dialog", { name: "Import works" });
    await imports.waitFor();
    const chooser = page.waitForEvent("filechooser");
    await imports.getByRole("button", { name: /Drop files here/ }).click();
    await (await chooser).setFiles([big, session.works.pdf]);
    const progress = imports.locator(".upload-progress");
    await progress.getByText(/^Uploading [1-9][\d.]* MB of 12 MB$/).waitFor();
    assert.equal(await progress.getByText("Long Scan.pdf").count(), 1);
    await page.screenshot({ path: join(outputFolder, "upload-progress-en.png") });
    await imports.getByRole("button", { name: "Cancel upload" }).click();
    await toastWith("Upload canceled.").waitFor();
    await cdp.send("Network.emulateNetworkConditions", { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await cdp.detach();
    assert.equal((await library()).books.length, before);
    for (let attempt = 0; attempt < 50; attempt += 1) {
      if ((await filesBelow(join(session.vellora.dataDir, "upload-staging"))).length === 0) break;
      await new Promise((done) => setTimeout(done, 100));
    }
    assert.deepEqual(await filesBelow(join(session.vellora.dataDir, "upload-staging")), []);
    await page.keyboard.press("Escape");
    await imports.waitFor({ state: "detached" });
    await page.evaluate(() => localStorage.setItem("vellora.interfaceLocale", "zh-CN"));
    await page.reload();
  });

  test("a connection cut mid-upload imports nothing and says so", async () => {
    const { page, context } = session.browser;
    await page.locator(".sidebar").waitFor();
    const before = (await library()).books.length;
    let sent = 0;
    await context.route(/\/__vellora\/upload\/[0-9a-f]+\?name=/, (route) =>
      (sent++ === 0 ? route.continue() : route.abort("connectionreset")).catch(() => {}),
    );
    await openImportDialog("auto", "auto");
    await pick(/拖放文件到这里/, [session.works.pdf, session.works.txt, session.works.cbz]);
    await toastWith("上传中断，请检查连接后重试。").waitFor();
    await normalUploads();
    assert.equal((await library()).books.length, before);
    assert.deepEqual(await filesBelow(join(session.vellora.dataDir, "upload-staging")), []);
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
  });
});
