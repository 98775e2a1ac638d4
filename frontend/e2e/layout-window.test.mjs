// The screens at the window's smallest size in the four interface languages, in the real desktop
// window (WebKitGTK, driven through WebKitWebDriver): the same checks and screenshots as in
// Chromium, since the window's engine lays out and picks fonts on its own.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, extname, join } from "node:path";
import { after, before, describe, test } from "node:test";

import { makeLayoutWorks } from "./fixtures.mjs";
import { binary, outputFolder, startBrowser, startStandin, startWindow } from "./harness.mjs";
import { cutCardLines, listsUnderSubmit, locales, sidewaysScrolling, smallestWindow, toastQuoteEms } from "./layoutChecks.mjs";

const session = {};
const escape = "\uE00C";
const enter = "\uE007";
const titleOf = (path) => basename(path, extname(path));

before(async () => {
  session.folder = await mkdtemp(join(tmpdir(), "vellora-layout-window-"));
  session.standin = await startStandin();
  const maker = await startBrowser();
  session.works = await makeLayoutWorks(maker.page, join(session.folder, "works"));
  await maker.close();
  await mkdir(outputFolder, { recursive: true });
  session.window = await startWindow(binary, {
    VELLORA_TEST: "1",
    VELLORA_DATA_DIR: join(session.folder, "data"),
    WEBVIEW2_USER_DATA_FOLDER: join(session.folder, "webview"),
    VELLORA_TRANSLATION_URL: session.standin.url,
  });
  const { window } = session;
  await window.waitFor(`document.querySelector(".onboarding .primary-button")`);
  await window.click(".onboarding .primary-button");
  await window.setSize(smallestWindow.width, smallestWindow.height);
  const imported = await window.run("return (await window.reader.importDroppedPaths(args[0])).result;", Object.values(session.works));
  assert.equal(imported.added, 4, JSON.stringify(imported));
  const signedIn = await window.run(`return await window.reader.accountLogin("login", "demo@example.com", "demo-password");`);
  assert.ok(signedIn?.account, JSON.stringify(signedIn));
});

after(async () => {
  await session.window?.close();
  await session.standin?.stop();
  await rm(session.folder, { recursive: true, force: true });
});

const inPage = (body) => session.window.run(body);
const shot = (name) => session.window.screenshot(join(outputFolder, `layout-window-${name}.png`));

async function showInLanguage(locale) {
  const { window } = session;
  await window.run(`localStorage.setItem("vellora.interfaceLocale", args[0]); setTimeout(() => location.reload(), 0);`, locale);
  await new Promise((done) => setTimeout(done, 500));
  await window.waitFor(`document.documentElement.lang === ${JSON.stringify(locale)} && document.querySelector(".sidebar")`);
  await window.click(".sidebar-main .sidebar-entry:nth-child(2)");
  await window.waitFor(`document.querySelectorAll(".book-card").length === 4`);
}

async function open(path) {
  const { window } = session;
  await window.run(`performance.clearMarks();
    document.querySelectorAll("[data-e2e]").forEach((element) => delete element.dataset.e2e);
    const card = [...document.querySelectorAll(".book-card")].find((each) => each.querySelector(".book-card-title").textContent === args[0]);
    card.querySelector(".book-card-open").dataset.e2e = "target";`, titleOf(path));
  await window.click('[data-e2e="target"]');
  await window.waitFor(`performance.getEntriesByName("vellora:page-drawn").length > 0`);
}

async function leave() {
  for (let press = 0; press < 6; press += 1) {
    if (!(await session.window.run(`return Boolean(document.querySelector(".reader-view"));`))) return;
    await session.window.keys(escape);
    await new Promise((done) => setTimeout(done, 150));
  }
  assert.fail("the reader did not close");
}

describe("the smallest window", () => {
  for (const locale of locales) {
    test(`in ${locale}, cards, chapter headings and the translation form fit`, async () => {
      const { window } = session;
      const problems = [];
      const expectNone = async (what, check) => {
        const found = await inPage(check);
        if (found.length > 0) problems.push(`${what}: ${found.join(", ")}`);
      };
      await showInLanguage(locale);
      const size = await window.run("return [innerWidth, innerHeight];");
      assert.deepEqual(size, [smallestWindow.width, smallestWindow.height]);
      await expectNone("card lines cut short", cutCardLines);
      await expectNone("the library scrolls sideways", sidewaysScrolling);
      await shot(`library-${locale}`);
      await window.run(`[...document.querySelectorAll(".book-card")].at(-1).scrollIntoView({ block: "end" });`);
      await shot(`library-end-${locale}`);

      for (const [name, path] of [["underscored", session.works.underscored], ["long-title", session.works.longTitle]]) {
        await open(path);
        await expectNone(`${name}: the chapter scrolls sideways`, sidewaysScrolling);
        await shot(`chapter-${name}-${locale}`);
        if (name === "long-title") {
          await window.waitFor(`document.querySelector(".reader-chapter-body").textContent.includes("A harbour at dawn")`);
          if (await window.run(`return document.querySelectorAll(".reader-chapter-body img").length;`)) {
            problems.push("a picture that cannot load");
          }
          await window.click(".reader-find");
          await window.type(".reader-search input", "Quoted");
          await window.keys(enter);
          await window.waitFor(`document.querySelector("[role=status]")`);
          if (locale === "en") {
            const ems = await inPage(toastQuoteEms);
            if (!(ems < 0.6)) problems.push(`the English quote is ${ems} em wide`);
          }
          await shot(`search-toast-${locale}`);
        }
        await leave();
      }

      await open(session.works.pdf);
      await shot(`pdf-${locale}`);
      await window.click(".reader-translate");
      await window.waitFor(`document.querySelector(".translation-submit")`);
      await expectNone("language lists under the submit button", listsUnderSubmit);
      await shot(`translation-${locale}`);
      await window.keys(escape);
      await window.waitFor(`!document.querySelector(".translation-submit")`);
      await leave();
      assert.deepEqual(problems, []);
    });
  }
});
