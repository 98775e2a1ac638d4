// Highlights and notes in a real browser against the real program: passages selected with the
// mouse in an EPUB 3, an EPUB 2, a text and on a PDF page's text layer, drawn again after reopening
// and after the program restarts, listed, exported as a download and copied.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import { makeNoteWorks, notePassages } from "./fixtures.mjs";
import { outputFolder, startBrowser, startVellora } from "./harness.mjs";

const session = {};
const titles = { pdf: "Keeper's Log", epub3: "灯塔之夜", epub2: "码头", txt: "旧城笔记" };
// Where each work's second passage stands: the page or chapter to go to.
const secondPlace = { pdf: 2, epub3: 2, epub2: 3, txt: 1 };
const firstPlace = { pdf: 1, epub3: 1, epub2: 2, txt: 1 };

before(async () => {
  session.folder = await mkdtemp(join(tmpdir(), "vellora-notes-"));
  session.dataDir = join(session.folder, "data");
  session.vellora = await startVellora({ dataDir: session.dataDir });
  session.browser = await startBrowser();
  const maker = await session.browser.context.newPage();
  session.works = await makeNoteWorks(maker, join(session.folder, "works"));
  await maker.close();
  const imported = await session.vellora.call("ImportDroppedPaths", [Object.values(session.works), {}]);
  assert.equal(imported.result.result.added, 4, JSON.stringify(imported.result.result));
  session.ids = Object.fromEntries(imported.result.books.map((book) => [book.title, book.id]));
  await mkdir(outputFolder, { recursive: true });
  await showLibrary(true);
});

after(async () => {
  await session.browser?.close();
  await session.vellora?.stop();
  await rm(session.folder, { recursive: true, force: true });
});

const page = () => session.browser.page;
const reader = () => page().locator(".reader-view");
const idOf = (kind) => session.ids[titles[kind]];

async function showLibrary(first = false) {
  await page().goto(session.vellora.address);
  if (first) await page().getByRole("button", { name: "开始使用" }).click();
  await page().locator(".sidebar").waitFor();
  await page().locator(".sidebar-main .sidebar-entry").nth(1).click();
}

async function open(kind) {
  await page().evaluate(() => performance.clearMarks());
  await page().locator(".book-card").filter({ hasText: titles[kind] }).locator(".book-card-open").click();
  await reader().waitFor();
  await page().waitForFunction(() => performance.getEntriesByName("vellora:page-drawn").length > 0);
}

async function leave() {
  await reader().getByRole("button", { name: /^(返回书库|Back to library)/ }).first().click();
  await reader().waitFor({ state: "detached" });
}

async function goTo(number) {
  const field = page().locator(".reader-page-field");
  await field.fill(String(number));
  await field.press("Enter");
  await page().waitForFunction((n) => document.querySelector(".reader-page-field").value === String(n), number);
}

// The window points at the first and last characters of `text` in a chapter's body or a page's
// text layer.
function passageEnds(text) {
  return page().waitForFunction((passage) => {
    for (const root of document.querySelectorAll("[data-note-location]")) {
      const at = (root.textContent ?? "").indexOf(passage);
      if (at < 0) continue;
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      const range = document.createRange();
      let offset = 0;
      let started = false;
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const length = node.data.length;
        if (!started && at < offset + length) {
          range.setStart(node, at - offset);
          started = true;
        }
        if (started && at + passage.length <= offset + length) {
          range.setEnd(node, at + passage.length - offset);
          break;
        }
        offset += length;
      }
      const rects = [...range.getClientRects()].filter((rect) => rect.width > 0);
      if (rects.length === 0) return null;
      const first = rects[0];
      const last = rects.at(-1);
      return {
        from: { x: first.left + 1, y: first.top + first.height / 2 },
        to: { x: last.right - 1, y: last.top + last.height / 2 },
      };
    }
    return null;
  }, text).then((handle) => handle.jsonValue());
}

// Selects the passage as a person does, pressing before its first character and letting go after
// its last.
async function select(text, offered = "高亮与笔记") {
  const { from, to } = await passageEnds(text);
  const mouse = page().mouse;
  await mouse.move(from.x, from.y);
  await mouse.down();
  await mouse.move(to.x, to.y, { steps: 12 });
  await mouse.up();
  await page().getByRole("toolbar", { name: offered }).waitFor();
}

// The highlighted text in view, by highlight.
function drawn() {
  return page().evaluate(() => {
    const byId = {};
    for (const mark of document.querySelectorAll("mark.note-mark")) {
      byId[mark.dataset.noteId] = (byId[mark.dataset.noteId] ?? "") + mark.textContent;
    }
    return Object.values(byId).sort();
  });
}

async function stored(kind) {
  const answer = await session.vellora.call("Annotations", [idOf(kind)]);
  return answer.result;
}

afterEach(async () => {
  while (await page().locator("dialog[open]").count()) await page().keyboard.press("Escape");
  if (await reader().count()) await leave();
});

describe("highlights and notes", () => {
  for (const kind of ["epub3", "epub2", "txt", "pdf"]) {
    test(`in ${kind === "pdf" ? "a PDF page's text layer" : `an ${kind}`}: a highlight, one with a note, edited, drawn again after reopening`, async () => {
      const [plain, annotated] = notePassages[kind];
      await open(kind);
      await goTo(firstPlace[kind]);
      await select(plain);
      await page().getByRole("button", { name: "高亮：绿色" }).click();
      await page().waitForFunction((text) => [...document.querySelectorAll("mark.note-mark")].map((m) => m.textContent).join("") === text, plain);

      await goTo(secondPlace[kind]);
      await select(annotated);
      await page().getByRole("button", { name: "添加笔记" }).click();
      const editor = page().getByRole("dialog", { name: "高亮与笔记" });
      // The note field takes the typing at once.
      await page().waitForFunction(() => document.activeElement?.classList.contains("note-editor-field"), null, { timeout: 3000 });
      await page().keyboard.type("第一次读到这里。");
      await editor.getByRole("button", { name: "保存笔记" }).click();
      await editor.waitFor({ state: "detached" });

      let records = await stored(kind);
      assert.deepEqual(
        records.map((record) => [record.location, record.quote, record.color, record.note]).sort(),
        [
          [firstPlace[kind], plain, "green", ""],
          [secondPlace[kind], annotated, "yellow", "第一次读到这里。"],
        ].sort(),
      );
      for (const record of records) assert.equal(record.end - record.start, record.quote.length);

      // A click on the highlight opens it: another colour, the note changed.
      await page().locator("mark.note-mark", { hasText: annotated.slice(-2) }).last().click();
      await editor.waitFor();
      assert.equal(await editor.getByRole("textbox", { name: "笔记", exact: true }).inputValue(), "第一次读到这里。");
      await editor.getByRole("group", { name: "高亮颜色" }).getByRole("button", { name: "粉色" }).click();
      await editor.getByRole("textbox", { name: "笔记", exact: true }).fill("第二次读到这里。");
      if (kind === "epub3") await page().screenshot({ path: join(outputFolder, "notes-editor.png") });
      await editor.getByRole("button", { name: "完成" }).click();
      await editor.waitFor({ state: "detached" });
      records = await stored(kind);
      assert.deepEqual(records.find((record) => record.quote === annotated).note, "第二次读到这里。");
      assert.deepEqual(records.find((record) => record.quote === annotated).color, "pink");

      await leave();
      await open(kind);
      await goTo(secondPlace[kind]);
      await page().waitForFunction((text) => document.querySelector(`mark.note-mark[data-color="pink"]`)?.textContent !== undefined, annotated);
      assert.ok((await drawn()).includes(annotated), JSON.stringify(await drawn()));
    });
  }

  test("a PDF shows the highlights of both pages in two-page view, at every zoom", async () => {
    await open("pdf");
    await goTo(1);
    await reader().getByRole("button", { name: "单页" }).click();
    await page().waitForFunction(() => document.querySelectorAll(".reader-text-layer mark.note-mark").length >= 2);
    assert.deepEqual(await drawn(), [...notePassages.pdf].sort());
    // Each highlight lies on its words: the text layer is laid over the drawing at this zoom.
    for (const zoom of ["放大", "放大", "缩小"]) {
      await reader().getByRole("button", { name: zoom }).click();
      await page().waitForTimeout(200);
      const offsets = await page().evaluate(() =>
        [...document.querySelectorAll(".reader-page")].map((pageElement) => {
          const layer = pageElement.querySelector(".reader-text-layer").getBoundingClientRect();
          const canvas = pageElement.querySelector("canvas").getBoundingClientRect();
          return [layer.width - canvas.width, layer.height - canvas.height, layer.left - canvas.left];
        }),
      );
      for (const offset of offsets.flat()) assert.ok(Math.abs(offset) <= 1, JSON.stringify(offsets));
    }
    await page().screenshot({ path: join(outputFolder, "notes-pdf-two-pages.png") });
    await reader().getByRole("button", { name: "双页" }).click();
  });

  test("copying from a PDF page gives its words", async () => {
    await session.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: session.vellora.origin });
    await open("pdf");
    await goTo(3);
    await select("The end of the log.");
    await page().keyboard.press("Control+C");
    assert.equal(await page().evaluate(() => navigator.clipboard.readText()), "The end of the log.");
    await page().keyboard.press("Escape");
    await page().getByRole("toolbar", { name: "高亮与笔记" }).waitFor({ state: "detached" });
    assert.equal(await reader().count(), 1, "Escape let go of the selection and left the reader open");
  });

  test("the notes panel lists, filters, jumps; export downloads the Markdown and copy gives the same", async () => {
    await session.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: session.vellora.origin });
    await open("epub3");
    await goTo(1);
    await reader().getByRole("button", { name: "笔记", exact: true }).click();
    const panel = page().getByRole("tabpanel", { name: "笔记", exact: true });
    await panel.getByRole("listitem").nth(1).waitFor();
    assert.deepEqual(await panel.locator(".notes-row-quote").allTextContents(), notePassages.epub3);
    await panel.getByRole("group", { name: "按颜色筛选" }).getByRole("button", { name: "粉色" }).click();
    assert.deepEqual(await panel.locator(".notes-row-quote").allTextContents(), [notePassages.epub3[1]]);
    await panel.getByRole("button", { name: new RegExp(notePassages.epub3[1]) }).click();
    await page().waitForFunction(() => document.querySelector(".reader-page-field").value === "2");
    await page().locator("mark.note-mark-flash").first().waitFor();
    await panel.getByRole("group", { name: "按颜色筛选" }).getByRole("button", { name: "全部" }).click();
    await page().screenshot({ path: join(outputFolder, "notes-panel.png") });

    const expected = (await session.vellora.call("ExportAnnotations", [idOf("epub3")])).result;
    assert.match(expected, /^# 灯塔之夜\n\n本地导入\n\n## 第 1 章\n\n> 清晨的海风吹过小镇\n\n\*\d{4}-\d\d-\d\d \d\d:\d\d\*\n\n## 第 2 章\n\n> the second lantern\n\n第二次读到这里。\n/);
    const [download] = await Promise.all([page().waitForEvent("download"), panel.getByRole("button", { name: "导出笔记" }).click()]);
    assert.equal(download.suggestedFilename(), "灯塔之夜 笔记.md");
    assert.equal(await readFile(await download.path(), "utf8"), expected);

    await panel.getByRole("button", { name: "复制" }).click();
    await page().getByRole("status").getByText("已复制笔记").waitFor();
    assert.equal(await page().evaluate(() => navigator.clipboard.readText()), expected);
  });

  test("a highlight is deleted from its bubble", async () => {
    await open("txt");
    const before = await stored("txt");
    await page().locator("mark.note-mark").first().click();
    const editor = page().getByRole("dialog", { name: "高亮与笔记" });
    await editor.getByRole("button", { name: "删除高亮" }).click();
    await editor.waitFor({ state: "detached" });
    assert.equal((await stored("txt")).length, before.length - 1);
    assert.equal((await drawn()).length, before.length - 1);
  });

  test("after a restart every highlight is drawn again, one whose offsets went stale is found by its passage, and one whose passage is gone is listed as not found", async () => {
    const catalog = await readFile(join(session.dataDir, "bookshelf/library.json"), "utf8");
    assert.ok(!catalog.includes("第二次读到这里"), "notes never go into the catalog");
    await session.vellora.stop();
    const file = join(session.dataDir, "bookshelf/annotations.json");
    const notes = JSON.parse(await readFile(file, "utf8"));
    const epub = notes.works[idOf("epub3")];
    // As if the chapter had been laid out differently since: the offsets no longer hold.
    for (const record of epub) {
      record.start += 7;
      record.end += 7;
    }
    epub.push({ ...epub[0], id: "gone-passage", quote: "一段已经不在书里的文字", start: 0, end: 11, color: "blue" });
    await writeFile(file, JSON.stringify(notes));

    session.vellora = await startVellora({ dataDir: session.dataDir });
    // A new port: a new origin, whose page asks for the language again.
    await showLibrary(true);
    for (const kind of ["pdf", "epub3", "epub2", "txt"]) {
      await open(kind);
      for (const place of new Set([firstPlace[kind], secondPlace[kind]])) {
        await goTo(place);
        const passages = (await stored(kind)).filter((record) => record.location === place && record.id !== "gone-passage");
        await page().waitForFunction((count) => new Set([...document.querySelectorAll("mark.note-mark")].map((m) => m.dataset.noteId)).size === count, passages.length);
        assert.deepEqual(await drawn(), passages.map((record) => record.quote).sort(), `${kind} at ${place}`);
      }
      if (kind === "epub3") {
        await reader().getByRole("button", { name: "笔记", exact: true }).click();
        const panel = page().getByRole("tabpanel", { name: "笔记", exact: true });
        await panel.getByText("未能定位").waitFor();
        assert.equal(await panel.getByRole("listitem").count(), 3);
        assert.match(await panel.getByRole("listitem").filter({ hasText: "未能定位" }).textContent(), /一段已经不在书里的文字/);
      }
      await leave();
    }
  });

  test("in English", async () => {
    await page().evaluate(() => localStorage.setItem("vellora.interfaceLocale", "en"));
    await page().reload();
    await page().locator(".sidebar").waitFor();
    await page().locator(".sidebar-main .sidebar-entry").nth(1).click();
    await open("epub3");
    await goTo(1);
    await reader().getByRole("button", { name: "Notes", exact: true }).click();
    await page().getByRole("tabpanel", { name: "Notes", exact: true }).getByRole("listitem").first().waitFor();
    await select("窗外是灰色的海", "Highlight and note");
    await page().getByRole("toolbar", { name: "Highlight and note" }).getByRole("button", { name: "Highlight: Blue" }).waitFor();
    await page().screenshot({ path: join(outputFolder, "notes-en.png") });
    await page().keyboard.press("Escape");
    await page().evaluate(() => localStorage.setItem("vellora.interfaceLocale", "zh-CN"));
  });
});
