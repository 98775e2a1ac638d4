// Signing in, submitting a magazine for translation and reading its regions in the real desktop
// window (WebKitGTK), against the stand-in translation service.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { makeWorks } from "./fixtures.mjs";
import { binary, outputFolder, startBrowser, startStandin, startWindow } from "./harness.mjs";

const session = {};

before(async () => {
  session.folder = await mkdtemp(join(tmpdir(), "vellora-online-window-"));
  const maker = await startBrowser();
  session.works = await makeWorks(maker.page, join(session.folder, "works"));
  await maker.close();
  await mkdir(outputFolder, { recursive: true });
  session.standin = await startStandin();
  session.window = await startWindow(binary, {
    VELLORA_TEST: "1",
    VELLORA_DATA_DIR: join(session.folder, "data"),
    WEBVIEW2_USER_DATA_FOLDER: join(session.folder, "webview"),
    VELLORA_TRANSLATION_URL: session.standin.url,
  });
  const { window } = session;
  await waitFor(`document.querySelector(".onboarding .primary-button")`);
  await window.click(".onboarding .primary-button");
  const imported = await window.run(
    `return (await window.reader.importDroppedPaths(args[0], { category: "杂志" })).result;`,
    [session.works.images],
  );
  assert.equal(imported.added, 1, JSON.stringify(imported));
  await window.run("setTimeout(() => location.reload(), 0);");
  await new Promise((done) => setTimeout(done, 500));
  await waitFor(`document.querySelector(".sidebar")`);
});

after(async () => {
  await session.window?.close();
  await session.standin?.stop();
  await rm(session.folder, { recursive: true, force: true });
});

const waitFor = (condition) => session.window.waitFor(condition, 20);
const clickButton = (scope, text) => session.window.clickButton(scope, text);

const shot = (name) => session.window.screenshot(join(outputFolder, `window-online-${name}.png`));

describe("the online screens in the desktop window", () => {
  test("signing in shows the account's points", async () => {
    const { window } = session;
    await clickButton(".sidebar", "设置");
    await clickButton(".settings-tabs", "账号与积分");
    await clickButton(".settings-panel", "登录");
    await waitFor(`document.querySelector("dialog[open] input[type=email]")`);
    await window.type("dialog[open] input[type=email]", "demo@example.com");
    await window.type("dialog[open] input[type=password]", "demo-password");
    await clickButton("dialog[open] form", "登录");
    await waitFor(`document.querySelector(".settings-panel")?.textContent.includes("demo@example.com")`);
    await waitFor(`!document.querySelector("dialog[open]")`);
    await new Promise((done) => setTimeout(done, 500));
    await shot("account");
    assert.match(await window.run(`return document.querySelector(".settings-panel").textContent;`), /1,000/);
  });

  test("a magazine submitted for translation shows its regions over the pages", async () => {
    const { window } = session;
    await clickButton(".sidebar", "我的书库");
    await window.click('.book-card-open[aria-label^="阅读 Photo Walk"]');
    await waitFor(`document.querySelector(".reader-view")`);
    await clickButton(".reader-view", "翻译作品");
    await clickButton("dialog[open]", "提交翻译任务");
    await waitFor(`document.querySelector("dialog[open]")?.textContent.includes("部分完成")`);
    await shot("progress");
    // Polling fetches the finished translation by itself and closes the dialog.
    await waitFor(`document.querySelector(".region-area") && !document.querySelector("dialog[open]")`);
    await new Promise((done) => setTimeout(done, 1000));
    await shot("translated");
  });
});

describe("payment pages in the desktop window", () => {
  test("the service's recharge page stays framed, and an Alipay code page that cannot load gives way to the browser", async () => {
    const { window } = session;
    // Escape closes the reader's panels one at a time, then the reader.
    for (let press = 0; press < 6 && (await window.run(`return Boolean(document.querySelector(".reader-view"));`)); press += 1) {
      await window.keys("\uE00C");
      await new Promise((done) => setTimeout(done, 200));
    }
    await waitFor(`!document.querySelector(".reader-view")`);
    await clickButton(".sidebar", "设置");
    await clickButton(".settings-tabs", "账号与积分");
    await clickButton(".settings-panel", "充值积分");
    await waitFor(`document.querySelector('dialog[open] iframe[title="充值积分"]')`);
    // The page was asked for beside its frame; an answer that the window's engine could not read
    // would have put the built-in view in its place.
    await new Promise((done) => setTimeout(done, 2000));
    assert.equal(await window.run(`return Boolean(document.querySelector('dialog[open] iframe[title="充值积分"]'));`), true);
    await shot("recharge-page");

    // An Alipay order whose code page lies on Alipay's sandbox, which this machine cannot reach.
    await window.run(`const pricing = await window.reader.orderPricing();
      const zh = pricing.regions.find((region) => region.region === "zh");
      await window.reader.createOrder({ ...zh.tiers[0], currency: zh.currency }, "alipay", "zh-CN");
      setTimeout(() => location.reload(), 0);`);
    await new Promise((done) => setTimeout(done, 500));
    await waitFor(`document.querySelector(".sidebar")`);
    await clickButton(".sidebar", "设置");
    await clickButton(".settings-tabs", "账号与积分");
    await clickButton(".settings-panel", "继续支付");
    await waitFor(`[...document.querySelectorAll("dialog[open] button")].some((button) => button.textContent.includes("在浏览器打开支付宝"))`);
    assert.equal(await window.run(`return document.querySelectorAll('iframe[title="支付宝付款二维码"]').length;`), 0);
    await shot("alipay-unreachable");
  });
});
