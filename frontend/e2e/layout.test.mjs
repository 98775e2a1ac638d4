// The screens at the window's smallest size in the four interface languages, in Chromium against
// browser mode: long titles, English labels and the fonts chosen by language stay inside their
// boxes. Screenshots of each land in the test output for a person to look at.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, extname, join } from "node:path";
import { after, before, describe, test } from "node:test";

import { makeLayoutWorks } from "./fixtures.mjs";
import { outputFolder, startBrowser, startStandin, startVellora } from "./harness.mjs";
import { cutCardLines, listsUnderSubmit, locales, sidewaysScrolling, smallestWindow, toastQuoteEms } from "./layoutChecks.mjs";

const session = {};
const titleOf = (path) => basename(path, extname(path));

before(async () => {
  session.standin = await startStandin();
  session.vellora = await startVellora({ environment: { VELLORA_TRANSLATION_URL: session.standin.url } });
  session.browser = await startBrowser();
  session.folder = await mkdtemp(join(tmpdir(), "vellora-layout-"));
  const maker = await session.browser.context.newPage();
  session.works = await makeLayoutWorks(maker, session.folder);
  await maker.close();
  const imported = await session.vellora.call("ImportDroppedPaths", [Object.values(session.works), {}]);
  assert.equal(imported.result.result.added, 4, JSON.stringify(imported.result.result));
  const signedIn = await session.vellora.call("AccountLogin", ["login", "demo@example.com", "demo-password", false]);
  assert.ok(signedIn.result?.account, JSON.stringify(signedIn));
  await mkdir(outputFolder, { recursive: true });
  const { page } = session.browser;
  await page.setViewportSize(smallestWindow);
  await page.goto(session.vellora.address);
  await page.getByRole("button", { name: "开始使用" }).click();
});

after(async () => {
  await session.browser?.close();
  await session.vellora?.stop();
  await session.standin?.stop();
  await rm(session.folder, { recursive: true, force: true });
});

const inPage = (body) => session.browser.page.evaluate(`(() => { ${body} })()`);
const shot = (name) => session.browser.page.screenshot({ path: join(outputFolder, `layout-${name}.png`) });

async function showInLanguage(locale) {
  const { page } = session.browser;
  await page.evaluate((code) => localStorage.setItem("vellora.interfaceLocale", code), locale);
  await page.reload();
  await page.locator(".sidebar").waitFor();
  await page.locator(".sidebar-main .sidebar-entry").nth(1).click();
  await page.locator(".book-card").first().waitFor();
}

async function open(path) {
  const { page } = session.browser;
  await page.evaluate(() => performance.clearMarks());
  await page.locator(".book-card").filter({ hasText: titleOf(path) }).locator(".book-card-open").click();
  await page.locator(".reader-view").waitFor();
  await page.waitForFunction(() => performance.getEntriesByName("vellora:page-drawn").length > 0);
}

async function leave() {
  const { page } = session.browser;
  while (await page.locator(".reader-view").count()) {
    await page.keyboard.press("Escape");
    await page.waitForTimeout(100);
  }
}

describe("the smallest window", () => {
  for (const locale of locales) {
    test(`in ${locale}, cards, chapter headings and the translation form fit`, async () => {
      const { page } = session.browser;
      // Every screen is looked at and photographed before the test tells what it found.
      const problems = [];
      const expectNone = async (what, check) => {
        const found = await inPage(check);
        if (found.length > 0) problems.push(`${what}: ${found.join(", ")}`);
      };
      await showInLanguage(locale);
      await expectNone("card lines cut short", cutCardLines);
      await expectNone("the library scrolls sideways", sidewaysScrolling);
      await shot(`library-${locale}`);
      await page.locator(".book-card").last().scrollIntoViewIfNeeded();
      await shot(`library-end-${locale}`);

      for (const [name, path] of [["underscored", session.works.underscored], ["long-title", session.works.longTitle]]) {
        await open(path);
        await expectNone(`${name}: the chapter scrolls sideways`, sidewaysScrolling);
        await shot(`chapter-${name}-${locale}`);
        if (name === "long-title") {
          // The picture at a relative address shows as its description.
          await page.locator(".reader-chapter-body").getByText("A harbour at dawn").waitFor();
          if (await page.locator(".reader-chapter-body img").count()) problems.push("a picture that cannot load");
          await page.locator(".reader-find").click();
          await page.locator(".reader-search input").fill("Quoted");
          await page.keyboard.press("Enter");
          await page.getByRole("status").waitFor();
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
      await page.locator(".reader-translate").click();
      await page.locator(".translation-submit").waitFor();
      await expectNone("language lists under the submit button", listsUnderSubmit);
      await shot(`translation-${locale}`);
      await page.keyboard.press("Escape");
      await page.locator(".translation-submit").waitFor({ state: "detached" });
      await leave();
      assert.deepEqual(problems, []);
    });
  }
});
