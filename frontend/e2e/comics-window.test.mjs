// A comic read right to left in the real desktop window (WebKitGTK), driven through WebKitWebDriver
// with real keys and clicks: spreads with the cover alone, the wide page alone, the strip.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { makeComic } from "./fixtures.mjs";
import { binary, outputFolder, startBrowser, startWindow } from "./harness.mjs";

const session = {};
const keys = { left: "\uE012", right: "\uE014", pageDown: "\uE00F" };

before(async () => {
  session.folder = await mkdtemp(join(tmpdir(), "vellora-comics-window-"));
  const maker = await startBrowser();
  const comic = await makeComic(maker.page, join(session.folder, "Manga Nine.cbz"));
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
  const imported = await window.run(
    "return (await window.reader.importDroppedPaths([args[0]], { category: '漫画' })).result;",
    comic,
  );
  assert.equal(imported.added, 1, JSON.stringify(imported));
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

const waitFor = (condition) => session.window.waitFor(condition);

// A reader button named by its text, clicked as a person would.
async function clickTool(text) {
  await session.window.clickButton(".reader-view", text, { exact: true });
  // The page keys belong to the reader again, not to the button.
  await session.window.run("document.activeElement?.blur();");
}

// The pages in view from left to right, once they are drawn and settled.
const spreadIs = (numbers) =>
  waitFor(`JSON.stringify([...document.querySelectorAll(".reader-page img")]
    .filter((image) => image.naturalWidth > 0)
    .sort((a, b) => a.getBoundingClientRect().x - b.getBoundingClientRect().x)
    .map((image) => Number(image.alt.match(/\\d+/)[0]))) === ${JSON.stringify(JSON.stringify(numbers))}`);

const fieldIs = (number) => waitFor(`document.querySelector(".reader-page-field").value === "${number}"`);

describe("a comic in the desktop window", () => {
  test("reads right to left with keys and clicks, in spreads with the cover alone, with the strip", async () => {
    const { window } = session;
    await window.click(`.book-card-open[aria-label^="阅读 Manga Nine"]`);
    await spreadIs([1]);
    await clickTool("从左到右");
    await window.keys(keys.left);
    await fieldIs(2);
    await window.keys(keys.pageDown);
    await fieldIs(3);
    await window.keys(keys.right);
    await fieldIs(2);

    await clickTool("单页");
    await spreadIs([3, 2]);
    // Page 2 already opens its spread when the cover stands alone.
    await clickTool("无偏移");
    await spreadIs([3, 2]);
    await window.keys(keys.right);
    await spreadIs([1]);
    await window.keys(keys.left);
    await spreadIs([3, 2]);
    // The later page stands on the left, and a click there goes forward.
    await window.click(`.reader-page img[alt="第 3 页"]`);
    await spreadIs([5, 4]);
    await window.keys(keys.left);
    await spreadIs([6]);
    await fieldIs(6);

    await clickTool("缩略图");
    await waitFor(`[...document.querySelectorAll(".reader-strip img")].filter((image) => image.naturalWidth > 0).length === 9`);
    await window.click(`.reader-strip button[aria-label="第 8 页"]`);
    await spreadIs([8, 7]);
    await fieldIs(8);
    const stored = await window.run(
      `const { books } = await window.reader.library();
       const work = books.find((book) => book.title === "Manga Nine");
       return [work.page, await window.reader.readerPreferences(work.id)];`,
    );
    assert.deepEqual(stored, [8, { direction: "rtl", offset: "cover", strip: true }]);
    // WebKit paints a moment after layout: a screenshot taken at once may show the previous frame.
    await new Promise((done) => setTimeout(done, 1000));
    await window.screenshot(join(outputFolder, "window-comics-rtl.png"));
  });
});
