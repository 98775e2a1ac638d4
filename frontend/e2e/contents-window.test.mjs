// Tables of contents and the list of search matches in the real desktop window (WebKitGTK), driven
// through WebKitWebDriver with real clicks and keys.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { makeContentsWorks, words } from "./fixtures.mjs";
import { binary, outputFolder, startBrowser, startWindow } from "./harness.mjs";

const session = {};
const keys = { down: "\uE015", enter: "\uE007" };

before(async () => {
  session.folder = await mkdtemp(join(tmpdir(), "vellora-contents-window-"));
  const maker = await startBrowser();
  const works = await makeContentsWorks(maker.page, join(session.folder, "works"));
  await maker.close();
  await mkdir(outputFolder, { recursive: true });
  session.window = await startWindow(binary, {
    VELLORA_TEST: "1",
    VELLORA_DATA_DIR: join(session.folder, "data"),
    WEBVIEW2_USER_DATA_FOLDER: join(session.folder, "webview"),
  });
  const { window } = session;
  await waitFor(`document.querySelector(".onboarding .primary-button")`);
  await window.click(".onboarding .primary-button");
  const imported = await window.run("return (await window.reader.importDroppedPaths(args[0], {})).result;", [works.pdf, works.epub3]);
  assert.equal(imported.added, 2, JSON.stringify(imported));
  // Imported behind the screens' back: the page asks for the library again.
  await window.run("setTimeout(() => location.reload(), 0);");
  await new Promise((done) => setTimeout(done, 500));
  await waitFor(`document.querySelector(".sidebar")`);
  await window.run(
    `[...document.querySelectorAll(".sidebar button")].find((button) => button.textContent.startsWith("我的书库")).click();`,
  );
});

after(async () => {
  await session.window?.close();
  await rm(session.folder, { recursive: true, force: true });
});

const waitFor = (condition, seconds) => session.window.waitFor(condition, seconds);
const fieldIs = (number) => waitFor(`document.querySelector(".reader-page-field").value === "${number}"`);
const currentIs = (title) =>
  waitFor(`document.querySelector('.reader-contents [aria-current="location"] .reader-contents-title')?.textContent === ${JSON.stringify(title)}`);

// A row of the contents, clicked as a person would.
async function clickEntry(title) {
  const { window } = session;
  const pick = `[...document.querySelectorAll(".reader-contents-row")].find((row) => row.textContent.startsWith(${JSON.stringify(title)}))`;
  await waitFor(`${pick} !== undefined`);
  await window.run(`document.querySelectorAll("[data-e2e]").forEach((element) => delete element.dataset.e2e);
    ${pick}.dataset.e2e = "target";`);
  await window.click('[data-e2e="target"]');
}

async function open(title) {
  await session.window.click(`.book-card-open[aria-label^="阅读 ${title}"]`);
  await waitFor(`performance.getEntriesByName("vellora:page-drawn").length > 0`);
}

async function leave() {
  await session.window.clickButton(".reader-top-bar", "返回书库");
  await waitFor(`!document.querySelector(".reader-view")`);
  await session.window.run("performance.clearMarks();");
}

describe("tables of contents in the desktop window", () => {
  test("a PDF's outline is read by PDF.js in WebKit and leads to its pages, by click and by keys", async () => {
    const { window } = session;
    await open("灯塔手册");
    await window.clickButton(".reader-toolbar", "目录", { exact: true });
    await waitFor(`document.querySelectorAll(".reader-contents-row").length === 5`);
    await clickEntry("Chapter Three");
    await fieldIs(3);
    await currentIs("Chapter Three");
    await window.click(".reader-contents");
    await window.keys(keys.down);
    await window.keys(keys.down);
    await window.keys(keys.enter);
    await fieldIs(4);
    await currentIs("尾声");
    await new Promise((done) => setTimeout(done, 1000));
    await window.screenshot(join(outputFolder, "window-contents-pdf.png"));

    // The list of matches, filled in by the search; a click goes there and Enter to the next.
    await window.clickButton(".reader-toolbar", "查找", { exact: true });
    await window.type(".reader-search input", `${words.contents}\uE007`);
    await waitFor(`document.querySelectorAll(".reader-search-results li").length === 2`);
    await fieldIs(2);
    await window.click(".reader-search-results li:nth-child(2) button");
    await fieldIs(4);
    await window.type(".reader-search input", keys.enter);
    await fieldIs(2);
    await new Promise((done) => setTimeout(done, 1000));
    await window.screenshot(join(outputFolder, "window-search-results.png"));
    await leave();
  });

  test("an EPUB's navigation leads to a section far down its chapter", async () => {
    const { window } = session;
    await open("港口故事");
    await window.clickButton(".reader-toolbar", "目录", { exact: true });
    await clickEntry("夜里的灯");
    await fieldIs(3);
    await waitFor(`document.querySelector(".reader-content").scrollTop > 200`);
    const place = await window.run(`
      const area = document.querySelector(".reader-content").getBoundingClientRect();
      const section = document.getElementById("夜里的灯").getBoundingClientRect();
      return section.top >= area.top - 1 && section.top < area.bottom;`);
    assert.equal(place, true);
    await currentIs("夜里的灯");
    await new Promise((done) => setTimeout(done, 1000));
    await window.screenshot(join(outputFolder, "window-contents-epub.png"));
    await leave();
  });
});
