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

// Picks one small file in the browser's picker that the dialog's button opens: browser mode then
// uploads it to the program.
async function chooseInPicker(page, buttonName) {
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("dialog").getByRole("button", { name: buttonName }).click();
  await (await chooser).setFiles({ name: "a.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4") });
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
    const { page, context } = session.browser;
    await page.reload();
    await page.getByRole("button", { name: /^我的书库/ }).waitFor();
    await page.keyboard.press("Control+o");
    await page.getByRole("dialog", { name: "导入作品" }).waitFor();
    await context.route("**/__vellora/upload", (route) => route.fulfill({ status: 507, json: { error: "磁盘已满" } }));
    await chooseInPicker(page, /导入文件|拖放文件到这里/);
    await page.getByRole("status").getByText("磁盘已满").waitFor();
    await context.unroute("**/__vellora/upload");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "导入作品" }).waitFor({ state: "detached" });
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

describe("dialogs and toasts", () => {
  const session = freshSession();
  const importHeading = (page) => page.getByRole("dialog", { name: "导入作品" });

  async function openImportDialog(page) {
    await page.keyboard.press("Control+o");
    await importHeading(page).waitFor();
  }

  test("a toast over an open dialog is drawn above it and can be closed", async () => {
    const { page, context } = session.browser;
    await page.goto(session.vellora.address);
    await finishOnboardingInChinese(page);
    await openImportDialog(page);
    await context.route("**/__vellora/upload", (route) => route.fulfill({ status: 507, json: { error: "磁盘已满" } }));
    await chooseInPicker(page, /导入文件|拖放文件到这里/);
    const toast = page.getByRole("status").filter({ hasText: "磁盘已满" });
    await toast.waitFor();
    await context.unroute("**/__vellora/upload");
    await toast.getByRole("button", { name: "关闭提示" }).click({ timeout: 3000 });
    await toast.waitFor({ state: "detached" });
    assert.equal(await importHeading(page).isVisible(), true);
  });

  test("a click in the card's padding keeps the dialog, one on the backdrop closes it", async () => {
    const { page } = session.browser;
    const box = await page.locator("dialog.modal-dialog").boundingBox();
    await page.mouse.click(box.x + 6, box.y + box.height - 6);
    assert.equal(await importHeading(page).isVisible(), true);
    await page.mouse.click(box.x / 2, box.y + box.height / 2);
    await importHeading(page).waitFor({ state: "detached" });
  });

  test("Escape during an import never closes the dialog behind the shell's back", async () => {
    const { page, context } = session.browser;
    let release;
    const held = new Promise((done) => (release = done));
    await context.route("**/__vellora/upload", async (route) => {
      await held;
      await route.fulfill({ status: 400, json: { error: "没有选择文件" } });
    });
    await openImportDialog(page);
    await chooseInPicker(page, /导入文件|拖放文件到这里/);
    await page.locator("dialog[aria-busy=true]").waitFor();
    for (let press = 0; press < 4; press += 1) {
      await page.keyboard.press("Escape");
      await page.waitForTimeout(100);
    }
    assert.equal(await page.locator("dialog.modal-dialog[open]").count(), 1);
    release();
    await page.getByRole("status").getByText("没有选择文件").waitFor();
    await page.keyboard.press("Escape");
    await importHeading(page).waitFor({ state: "detached" });
    await openImportDialog(page);
    await page.keyboard.press("Escape");
    await context.unroute("**/__vellora/upload");
  });
});

describe("frame details", () => {
  const session = freshSession();

  async function showInLanguage(page, locale) {
    await page.evaluate((code) => localStorage.setItem("vellora.interfaceLocale", code), locale);
    await page.reload();
    await page.locator(".sidebar").waitFor();
  }

  test("a category stays marked in the sidebar while search text is typed", async () => {
    const { page } = session.browser;
    await page.goto(session.vellora.address);
    await finishOnboardingInChinese(page);
    const magazines = page.locator(".sidebar").getByRole("button", { name: /^杂志/ });
    await magazines.click();
    await page.getByRole("searchbox").fill("周刊");
    assert.equal(await magazines.getAttribute("aria-current"), "page");
    assert.equal(await page.getByRole("button", { name: /^我的书库/ }).getAttribute("aria-current"), null);
  });

  test("the search field has one clear button and draws typed text in the text colour", async () => {
    const { page } = session.browser;
    const field = page.getByRole("searchbox");
    const looks = await field.evaluate((input) => ({
      color: getComputedStyle(input).color,
      text: getComputedStyle(document.documentElement).getPropertyValue("--text").trim(),
    }));
    assert.equal(looks.color, hexToRgb(looks.text));
    assert.equal(await page.getByRole("button", { name: "清空搜索" }).count(), 1);
    // Where the browser draws its own clear button, at the field's right end, a click clears nothing.
    const box = await field.boundingBox();
    await page.mouse.click(box.x + box.width - 6, box.y + box.height / 2);
    assert.equal(await field.inputValue(), "周刊");
    await page.screenshot({ path: join(outputFolder, "search-typed.png") });
    await page.getByRole("button", { name: "清空搜索" }).click();
  });

  test("labels and placeholders fit at 920 pixels, and cut ones have a tooltip", async () => {
    const { page } = session.browser;
    await page.setViewportSize({ width: 920, height: 700 });
    for (const locale of ["ja", "en", "zh-TW", "zh-CN"]) {
      await showInLanguage(page, locale);
      const cut = await page.evaluate(() => {
        const found = [];
        for (const label of document.querySelectorAll(".sidebar-label")) {
          if (label.scrollHeight > label.clientHeight + 1 || label.scrollWidth > label.clientWidth + 1) {
            found.push(label.textContent);
          }
          if (label.closest("button").title !== label.textContent) found.push(`no tooltip: ${label.textContent}`);
        }
        const input = document.querySelector(".search-box input");
        const context = document.createElement("canvas").getContext("2d");
        context.font = getComputedStyle(input).font;
        if (context.measureText(input.placeholder).width > input.clientWidth) found.push(input.placeholder);
        if (input.title !== input.placeholder) found.push("no tooltip on the search field");
        return found;
      });
      assert.deepEqual(cut, [], locale);
      if (locale === "ja" || locale === "en") {
        await page.screenshot({ path: join(outputFolder, `frame-920-${locale}.png`) });
      }
    }
    await page.setViewportSize({ width: 1480, height: 1000 });
  });

  test("the drop overlay takes the night theme's colours and stays up while the drop imports", async () => {
    const { page, context } = session.browser;
    await session.vellora.call("Settings", [{ theme: "night" }]);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "night");
    let release;
    const held = new Promise((done) => (release = done));
    // A drop on the page is uploaded; the upload is held, then refused.
    await context.route("**/__vellora/upload", async (route) => {
      await held;
      await route.fulfill({ status: 404, json: { error: "上传已失效，请重新选择文件。" } });
    });
    const dataTransfer = await page.evaluateHandle(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(["%PDF-1.4"], "a.pdf", { type: "application/pdf" }));
      return transfer;
    });
    await page.dispatchEvent("body", "dragenter", { dataTransfer });
    const overlay = page.locator(".drop-overlay");
    await overlay.waitFor();
    const veil = await overlay.evaluate((element) => getComputedStyle(element).backgroundColor);
    assert.ok(lightness(veil) < 0.3, `the veil ${veil} is light`);
    await page.screenshot({ path: join(outputFolder, "drop-overlay-night.png") });

    await page.dispatchEvent("body", "drop", { dataTransfer });
    await page.getByText("正在整理你的作品…").waitFor();
    await page.screenshot({ path: join(outputFolder, "drop-importing-night.png") });
    release();
    await page.getByRole("status").getByText("上传已失效，请重新选择文件。").waitFor();
    await overlay.waitFor({ state: "detached" });
    await context.unroute("**/__vellora/upload");
    await session.vellora.call("Settings", [{ theme: "paper" }]);
  });
});

function hexToRgb(hex) {
  const [r, g, b] = [1, 3, 5].map((at) => Number.parseInt(hex.slice(at, at + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}

// Lightness from 0 to 1 of a computed colour ("rgb(…)", "rgba(…)" or "color(srgb …)").
function lightness(color) {
  const numbers = color.match(/[\d.]+/g).map(Number);
  const channels = color.startsWith("color(") ? numbers.slice(0, 3) : numbers.slice(0, 3).map((n) => n / 255);
  return (Math.max(...channels) + Math.min(...channels)) / 2;
}
