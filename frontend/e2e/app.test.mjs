// The front end in a real browser against the real program in browser mode.
import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { outputFolder, startBrowser, startVellora } from "./harness.mjs";

// A program with an empty data folder and a browser with a fresh profile, for one group of tests.
function freshSession() {
  const session = {};
  before(async () => {
    session.vellora = await startVellora();
    session.browser = await startBrowser();
  });
  after(async () => {
    await session.browser.close();
    await session.vellora.stop();
  });
  return session;
}

async function finishOnboardingInChinese(page) {
  await page.getByRole("button", { name: "开始使用" }).click();
  await page.getByRole("navigation").first().waitFor();
}

describe("first start and interface language", () => {
  const session = freshSession();

  test("onboarding in Simplified Chinese, then English that survives a reload", async () => {
    const { page } = session.browser;
    await page.goto(session.vellora.address);
    await page.getByRole("heading", { name: "界面语言" }).waitFor();
    const chosen = page.getByRole("option", { selected: true });
    assert.equal((await chosen.innerText()).includes("简体中文"), true);
    await mkdir(outputFolder, { recursive: true });
    await page.screenshot({ path: join(outputFolder, "onboarding.png") });

    await page.getByRole("option", { name: /English/ }).click();
    assert.equal(await page.getByRole("button", { name: "Get started" }).isVisible(), true);
    await page.getByRole("button", { name: "Get started" }).click();
    await page.getByRole("button", { name: /^My library/ }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), "en");

    await page.reload();
    await page.getByRole("button", { name: /^My library/ }).waitFor();
    assert.equal(await page.getByRole("heading", { name: "Interface language" }).count(), 0);
  });
});

describe("frame", () => {
  const session = freshSession();

  test("the update banner shows for a newer version and stays away after 稍后", async () => {
    const { page, context } = session.browser;
    let latest = "1.2.0";
    await context.route("**/__vellora/ipc/CheckUpdate", (route) =>
      route.fulfill({ json: { result: { update_available: true, latest_version: latest } } }),
    );
    await page.goto(session.vellora.address);
    await finishOnboardingInChinese(page);
    const banner = page.getByText("发现新版本 v1.2.0");
    await banner.waitFor();
    await page.getByRole("button", { name: "稍后" }).click();
    await banner.waitFor({ state: "detached" });

    await page.reload();
    await page.getByRole("button", { name: /^我的书库/ }).waitFor();
    assert.equal(await page.getByText("发现新版本").count(), 0);

    latest = "1.3.0";
    await page.reload();
    await page.getByText("发现新版本 v1.3.0").waitFor();
    await context.unroute("**/__vellora/ipc/CheckUpdate");
  });

  test("Ctrl+O opens the import dialog, whose failure shows as a toast", async () => {
    const { page } = session.browser;
    await page.reload();
    await page.getByRole("button", { name: /^我的书库/ }).waitFor();
    await page.keyboard.press("Control+o");
    await page.getByRole("heading", { name: "导入作品" }).waitFor();
    await page.getByRole("button", { name: "导入文件" }).click();
    // Browser mode without a display has no file dialog to show.
    await page.getByRole("status").getByText("浏览器模式下无法打开文件选择窗口", { exact: false }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("heading", { name: "导入作品" }).waitFor({ state: "detached" });
  });

  test("the agreements open from the settings, with the Chinese original one click away", async () => {
    const { page } = session.browser;
    await page.getByRole("button", { name: "设置" }).click();
    await page.getByRole("combobox").selectOption("en");
    await page.getByRole("button", { name: "Privacy Policy" }).click();
    const dialog = page.getByRole("dialog", { name: "Privacy Policy" });
    await dialog.getByText("This is a translation.", { exact: false }).waitFor();
    assert.equal(await dialog.locator("article").getAttribute("lang"), "en");
    await dialog.getByRole("button", { name: "Chinese original" }).click();
    assert.equal(await dialog.locator("article").getAttribute("lang"), "zh-CN");
    await dialog.getByRole("button", { name: "Terms", exact: false }).first().click();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("combobox").selectOption("zh-CN");
  });

  test("light and night themes", async () => {
    const { page } = session.browser;
    await page.reload();
    await page.getByRole("button", { name: /^我的书库/ }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "paper");
    await page.screenshot({ path: join(outputFolder, "frame-paper.png") });

    await session.vellora.call("Settings", [{ theme: "night" }]);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "night");
    await page.screenshot({ path: join(outputFolder, "frame-night.png") });
    await session.vellora.call("Settings", [{ theme: "paper" }]);
  });

  test("a drawing failure shows the error screen and writes one log record", async () => {
    const { page, context } = session.browser;
    // A snapshot that the screens cannot draw: a work that is not a record.
    await context.route("**/__vellora/ipc/Library", (route) =>
      route.fulfill({
        json: {
          result: {
            books: [null],
            categories: ["杂志", "漫画", "书籍"],
            series: [],
            settings: { theme: "paper", fontSize: 19 },
            storagePath: "/nowhere",
          },
        },
      }),
    );
    await page.reload();
    await page.getByRole("heading", { name: "页面渲染遇到异常" }).waitFor();
    await page.screenshot({ path: join(outputFolder, "error-screen.png") });
    await context.unroute("**/__vellora/ipc/Library");

    let records = [];
    for (let attempt = 0; attempt < 50 && records.length === 0; attempt += 1) {
      const log = await readFile(session.vellora.logFile, "utf8").catch(() => "");
      records = log
        .split("\n")
        .filter(Boolean)
        .map((line) => JSON.parse(line))
        .filter((record) => record.source === "react-error-boundary");
      if (records.length === 0) await new Promise((done) => setTimeout(done, 100));
    }
    assert.equal(records.length, 1);
    assert.equal(records[0].name, "TypeError");
    assert.ok(records[0].componentStack.length > 0);
  });
});
