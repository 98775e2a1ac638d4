// Highlights and notes in the real desktop window (WebKitGTK), driven through WebKitWebDriver: a
// passage of an EPUB chapter and of a PDF page's text layer highlighted, one with a note, opened by
// a real click, drawn again after reopening and after the program restarts, and the notes exported
// through the window's own save dialog, answered with xdotool as a person would.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { makeNoteWorks, notePassages } from "./fixtures.mjs";
import { binary, outputFolder, startBrowser, startWindow } from "./harness.mjs";

const session = {};
const escape = "\uE00C";
const arrowRight = "\uE014";

async function startProgram() {
  session.window = await startWindow(binary, {
    VELLORA_TEST: "1",
    VELLORA_DATA_DIR: join(session.folder, "data"),
    WEBVIEW2_USER_DATA_FOLDER: join(session.folder, "webview"),
  });
}

async function showLibrary() {
  await session.window.run(`
    while (!document.querySelector(".sidebar")) await new Promise((done) => setTimeout(done, 50));
    document.querySelectorAll(".sidebar-main .sidebar-entry")[1].click();`);
}

before(async () => {
  session.folder = await mkdtemp(join(tmpdir(), "vellora-notes-window-"));
  const maker = await startBrowser();
  session.works = await makeNoteWorks(maker.page, join(session.folder, "works"));
  await maker.close();
  await mkdir(outputFolder, { recursive: true });
  await startProgram();
  const { window } = session;
  await window.waitFor(`document.querySelector(".onboarding .primary-button")`);
  await window.click(".onboarding .primary-button");
  const imported = await window.run("return (await window.reader.importDroppedPaths(args[0])).result;", [
    session.works.epub3,
    session.works.pdf,
  ]);
  assert.equal(imported.added, 2, JSON.stringify(imported));
  // Imported behind the screens' back: the page asks for the library again.
  await window.run("setTimeout(() => location.reload(), 0);");
  await new Promise((done) => setTimeout(done, 500));
  await showLibrary();
});

after(async () => {
  await session.window?.close();
  await rm(session.folder, { recursive: true, force: true });
});

const waitFor = (condition, seconds) => session.window.waitFor(condition, seconds);
const idOf = (title) =>
  session.window.run(`return (await window.reader.library()).books.find((book) => book.title === args[0]).id;`, title);

async function open(title) {
  await session.window.run("performance.clearMarks();");
  await session.window.click(`.book-card-open[aria-label^="阅读 ${title}"]`);
  await waitFor(`performance.getEntriesByName("vellora:page-drawn").length > 0`);
}

async function leave() {
  await session.window.clickButton(".reader-top-bar", "返回书库");
  await waitFor(`!document.querySelector(".reader-view")`);
}

// Selects the passage in the chapter or text layer that holds it. WebDriver has no text selection
// of its own: the page's selection is set as a drag would leave it.
async function select(text) {
  await session.window.run(
    `const passage = args[0];
     const root = [...document.querySelectorAll("[data-note-location]")].find((element) => element.textContent.includes(passage));
     const at = root.textContent.indexOf(passage);
     const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
     const range = document.createRange();
     let offset = 0;
     let started = false;
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const length = node.data.length;
       if (!started && at < offset + length) { range.setStart(node, at - offset); started = true; }
       if (started && at + passage.length <= offset + length) { range.setEnd(node, at + passage.length - offset); break; }
       offset += length;
     }
     document.getSelection().removeAllRanges();
     document.getSelection().addRange(range);`,
    text,
  );
  await waitFor(`document.querySelector(".note-toolbar")`);
}

const drawnText = () =>
  session.window.run(`return [...document.querySelectorAll("mark.note-mark")].map((mark) => mark.textContent).join("|");`);

describe("highlights and notes in the desktop window", () => {
  test("highlighted in an EPUB chapter and a PDF page, opened, drawn again, exported through the save dialog, kept across a restart", async () => {
    const { window } = session;
    const [plain, annotated] = notePassages.epub3;
    await open("灯塔之夜");
    await select(plain);
    await window.click('.note-toolbar button[aria-label="高亮：绿色"]');
    await waitFor(`[...document.querySelectorAll("mark.note-mark")].map((m) => m.textContent).join("") === ${JSON.stringify(plain)}`);

    await window.clickButton(".reader-chapter-links", "下一章");
    await waitFor(`document.querySelector(".reader-page-field").value === "2"`);
    await select(annotated);
    await window.clickButton(".note-toolbar", "添加笔记");
    await waitFor(`document.activeElement?.classList.contains("note-editor-field")`);
    await window.type(".note-editor-field", "灯塔下的第二盏灯。");
    await window.clickButton(".note-editor", "保存笔记", { exact: true });
    await waitFor(`!document.querySelector(".note-editor") && document.querySelectorAll("mark.note-mark").length === 2`);
    assert.equal(await drawnText(), "the| second lantern");

    // A real click on the highlight opens it with its note.
    await window.click("mark.note-mark:last-of-type");
    await waitFor(`document.querySelector(".note-editor-field")?.value === "灯塔下的第二盏灯。"`);
    await window.click('.note-colors button[aria-label="蓝色"]');
    await waitFor(`document.querySelector('.note-colors button[aria-label="蓝色"]').getAttribute("aria-pressed") === "true"`);
    await new Promise((done) => setTimeout(done, 500));
    await window.screenshot(join(outputFolder, "window-notes-editor.png"));
    await window.clickButton(".note-editor", "完成", { exact: true });
    await waitFor(`!document.querySelector(".note-editor")`);

    await leave();
    await open("灯塔之夜");
    await waitFor(`document.querySelectorAll('mark.note-mark[data-color="blue"]').length === 2`);

    // The PDF's text layer in WebKit: its words are there, selectable, and a highlight lies on them.
    await leave();
    await open("Keeper's Log");
    await waitFor(`document.querySelector(".reader-text-layer")?.textContent.includes(${JSON.stringify(notePassages.pdf[0])})`);
    await select(notePassages.pdf[0]);
    await window.click('.note-toolbar button[aria-label="高亮：黄色"]');
    await waitFor(`document.querySelector(".reader-text-layer mark.note-mark")`);
    const aligned = await window.run(`
      const layer = document.querySelector(".reader-text-layer").getBoundingClientRect();
      const canvas = document.querySelector(".reader-page canvas").getBoundingClientRect();
      return [layer.left - canvas.left, layer.top - canvas.top, layer.width - canvas.width, layer.height - canvas.height];`);
    for (const offset of aligned) assert.ok(Math.abs(offset) <= 1, JSON.stringify(aligned));
    await window.keys(arrowRight);
    await waitFor(`document.querySelector(".reader-page-field").value === "2"`);
    await window.keys("\uE012");
    await waitFor(`document.querySelector(".reader-text-layer mark.note-mark")`, 15);
    await new Promise((done) => setTimeout(done, 800));
    await window.screenshot(join(outputFolder, "window-notes-pdf.png"));
    await leave();

    // Export: the window's save dialog, answered by typing where to save and pressing Enter.
    await open("灯塔之夜");
    await window.clickButton(".reader-toolbar", "笔记", { exact: true });
    await waitFor(`document.querySelectorAll(".notes-row").length === 2`);
    const target = join(session.folder, "exported", "灯塔之夜.md");
    await mkdir(join(session.folder, "exported"));
    await window.clickButton(".notes-panel", "导出笔记");
    const dialog = execFileSync("xdotool", ["search", "--sync", "--name", "导出笔记"], { timeout: 20000 }).toString().trim().split("\n")[0];
    execFileSync("xdotool", ["windowfocus", "--sync", dialog]);
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
    execFileSync("xdotool", ["type", "--delay", "20", target]);
    execFileSync("xdotool", ["key", "Return"]);
    await waitFor(`document.querySelector("[role=status]")?.textContent.includes(${JSON.stringify(target)})`, 20);
    const id = await idOf("灯塔之夜");
    const expected = await window.run("return await window.reader.exportAnnotations(args[0]);", id);
    assert.equal(await readFile(target, "utf8"), expected);
    assert.match(expected, /## 第 2 章\n\n> the second lantern\n\n灯塔下的第二盏灯。\n/);
    await new Promise((done) => setTimeout(done, 500));
    await window.screenshot(join(outputFolder, "window-notes-panel.png"));

    // "复制" puts the same text on the clipboard: pasted with the keyboard into a field, it reads the same.
    await window.clickButton(".notes-panel", "复制");
    await waitFor(`document.querySelector("[role=status]")?.textContent.includes("已复制笔记")`);
    await window.run(`const field = Object.assign(document.createElement("textarea"), { id: "e2e-paste" });
      field.style.cssText = "position:fixed;left:300px;top:300px;width:300px;height:80px;z-index:100";
      document.body.append(field);`);
    await window.click("#e2e-paste");
    await window.keys("\uE009", "v");
    await waitFor(`document.querySelector("#e2e-paste").value.length > 0`);
    assert.equal(await window.run(`const value = document.querySelector("#e2e-paste").value;
      document.querySelector("#e2e-paste").remove();
      return value;`), expected);

    // The program starts again: every highlight is drawn again.
    await window.keys(escape);
    await session.window.close();
    await startProgram();
    await showLibrary();
    await open("灯塔之夜");
    await waitFor(`document.querySelectorAll('mark.note-mark[data-color="blue"]').length === 2`, 15);
    await leave();
    await open("Keeper's Log");
    await waitFor(`document.querySelector(".reader-text-layer mark.note-mark")?.dataset.color === "yellow"`, 15);
    assert.equal(await drawnText(), notePassages.pdf[0]);
  });

  test("in English", async () => {
    const { window } = session;
    await window.run(`localStorage.setItem("vellora.interfaceLocale", "en"); setTimeout(() => location.reload(), 0);`);
    await new Promise((done) => setTimeout(done, 500));
    await showLibrary();
    await window.run("performance.clearMarks();");
    await window.click(`.book-card-open[aria-label^="Read 灯塔之夜"]`);
    await waitFor(`performance.getEntriesByName("vellora:page-drawn").length > 0`);
    await window.clickButton(".reader-toolbar", "Notes", { exact: true });
    await waitFor(`document.querySelectorAll(".notes-row").length === 2`);
    await select("far out at sea");
    await waitFor(`document.querySelector('.note-toolbar button[aria-label="Highlight: Pink"]')`);
    await new Promise((done) => setTimeout(done, 500));
    await window.screenshot(join(outputFolder, "window-notes-en.png"));
    await window.run(`localStorage.setItem("vellora.interfaceLocale", "zh-CN");`);
  });
});
