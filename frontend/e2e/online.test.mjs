// The online screens against the stand-in translation service, through the real program: signing
// in, buying points, translating a magazine page by page, messages and support.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { makeWorks } from "./fixtures.mjs";
import { outputFolder, startBrowser, startStandin, startVellora } from "./harness.mjs";

const session = {};

before(async () => {
  session.standin = await startStandin();
  session.vellora = await startVellora({ environment: { VELLORA_TRANSLATION_URL: session.standin.url } });
  session.browser = await startBrowser();
  session.folder = await mkdtemp(join(tmpdir(), "vellora-online-"));
  const maker = await session.browser.context.newPage();
  const works = await makeWorks(maker, session.folder);
  await maker.close();
  const imported = await session.vellora.call("ImportDroppedPaths", [[works.images, works.pdf], { category: "杂志" }]);
  assert.equal(imported.result.result.added, 2, JSON.stringify(imported.result.result));
  await mkdir(outputFolder, { recursive: true });
  const { page } = session.browser;
  await page.goto(session.vellora.address);
  await page.getByRole("button", { name: "开始使用" }).click();
});

after(async () => {
  await session.browser?.close();
  await session.vellora?.stop();
  await session.standin?.stop();
  await rm(session.folder, { recursive: true, force: true });
});

const shot = (name) => session.browser.page.screenshot({ path: join(outputFolder, `online-${name}.png`) });

async function openAccountTab() {
  const { page } = session.browser;
  await page.locator(".sidebar").getByRole("button", { name: "设置" }).click();
  await page.getByRole("tab", { name: "账号与积分" }).click();
}

describe("online screens against the stand-in service", () => {
  test("signing in shows the balance and ledger, and the inbox reloads for the account", async () => {
    const { page } = session.browser;
    await openAccountTab();
    const panel = page.getByRole("region", { name: "账号与积分" });
    await panel.getByRole("heading", { name: "登录账号" }).waitFor();
    // Signed out, the inbox asks for a sign-in.
    await page.getByRole("button", { name: "系统消息" }).click();
    const inbox = page.getByRole("dialog", { name: "系统消息" });
    await inbox.getByText("登录后查看系统消息").waitFor();
    await inbox.getByRole("button", { name: "关闭消息" }).click();

    await panel.getByRole("button", { name: "登录", exact: true }).click();
    const signIn = page.getByRole("dialog", { name: "登录账号" });
    await signIn.getByLabel("邮箱").fill("  demo@example.com ");
    await signIn.getByLabel("密码").fill("short");
    await signIn.getByRole("button", { name: "登录", exact: true }).click();
    await signIn.getByText("密码至少需要 8 位字符").waitFor();
    await signIn.getByLabel("密码").fill("demo-password");
    await signIn.getByRole("button", { name: "登录", exact: true }).click();
    await signIn.waitFor({ state: "detached" });

    await panel.getByText("demo@example.com").waitFor();
    await panel.getByText("1,000").first().waitFor();
    await shot("account");

    // The welcome message arrives without a reload: the sign-in announced the new account.
    const badge = page.getByLabel("1 条未读");
    await badge.waitFor();
    await page.getByRole("button", { name: /系统消息|条未读消息/ }).click();
    await inbox.getByText("欢迎使用 Vellora").click();
    await inbox.getByRole("heading", { name: "消息详情" }).waitFor();
    await shot("message");
    await inbox.getByRole("button", { name: "关闭消息" }).click();
    await badge.waitFor({ state: "detached" });
  });

  test("buying points with WeChat: the service's dialog page, the QR code, the payment and the toast", async () => {
    const { page } = session.browser;
    const panel = page.getByRole("region", { name: "账号与积分" });
    await panel.getByRole("button", { name: "充值积分" }).click();
    const wallet = page.locator("dialog[open]");
    const frame = page.frameLocator('iframe[title="充值积分"]');
    await frame.locator("#balance", { hasText: "1000" }).waitFor();
    await frame.getByLabel("微信支付").check();
    await frame.locator("[data-tier='2']").click();

    await wallet.getByRole("img", { name: /付款二维码/ }).waitFor();
    await wallet.getByText(/付款码剩余 \d\d:\d\d/).waitFor();
    await shot("checkout");
    const orders = (await session.vellora.call("Orders", ["pending"])).result;
    assert.equal(orders.length, 1);
    await session.standin.command(`pay ${orders[0].id}`);

    // Credited: the toast with the points, the success view, the new balance and the ledger entry.
    await page.getByText("充值成功，3,300 积分已到账").waitFor();
    await wallet.getByText("3,300 积分已到账", { exact: true }).waitFor();
    await shot("credited");
    await wallet.getByRole("button", { name: "完成" }).click();
    await panel.getByText("4,300").first().waitFor();
    await panel.getByRole("tab", { name: "充值" }).click();
    await panel.getByText("积分充值").first().waitFor();

    // Eleven entries: two pages of the ledger, reloaded when the panel shows again.
    await session.standin.command("ledger 10");
    await page.getByRole("tab", { name: "阅读设置" }).click();
    await page.getByRole("tab", { name: "账号与积分" }).click();
    await panel.getByText("第 1 / 2 页").waitFor();
    assert.equal(await panel.locator(".ledger-rows > li").count(), 8);
    await panel.getByRole("button", { name: "下一页" }).click();
    await panel.getByText("第 2 / 2 页").waitFor();
    assert.equal(await panel.locator(".ledger-rows > li").count(), 3);
    await shot("ledger-page-2");
  });

  test("a magazine is translated page by page and its regions appear over the pages", async () => {
    const { page } = session.browser;
    await page.locator(".sidebar").getByRole("button", { name: /^我的书库/ }).click();
    await page.getByRole("button", { name: /^阅读 Photo Walk/ }).click();
    await page.locator(".reader-view").waitFor();
    await page.getByRole("button", { name: "翻译作品" }).click();
    const dialog = page.getByRole("dialog", { name: "翻译作品" });
    const progress = dialog.getByRole("group", { name: "本书翻译进度" });
    await progress.getByText("未开始").waitFor();

    // The upload is refused once: the submission waits to be retried, then goes through.
    await session.standin.command("fail POST /tasks");
    await dialog.getByRole("button", { name: "提交翻译任务" }).click();
    await dialog.getByText("上次提交尚待确认。").waitFor();
    await shot("upload-failed");
    await dialog.getByRole("button", { name: "重试上次提交" }).click();
    await shot("submitted");
    // The stand-in translates one page each time the tasks are listed, so polling shows each page.
    await progress.getByText("部分完成").waitFor();
    await progress.getByText(/^[12] \/ 3 页$/).waitFor();
    await shot("progress");

    // Finished: fetched by itself, the dialog closes and the regions are drawn over the page.
    await dialog.waitFor({ state: "detached" });
    await page.getByText("译文已就绪，可点击正文或在侧栏查看。").waitFor();
    await page.locator(".region-area").first().waitFor();
    await shot("translated");

    // Opened again, the dialog stays: the translation is in the library already.
    await page.getByRole("button", { name: "翻译作品" }).click();
    await progress.getByText("已完成").waitFor();
    // A failed poll keeps the account's panel and says why; the next answered poll clears it.
    await session.standin.command("fail GET /tasks");
    const alert = dialog.getByRole("alert");
    await alert.getByText("服务错误 503").waitFor();
    await progress.getByText("已完成").waitFor();
    await shot("poll-failed");
    await alert.waitFor({ state: "detached", timeout: 15_000 });
    assert.equal(await dialog.isVisible(), true);
    await dialog.getByRole("button", { name: "关闭作品翻译" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  test("the history lists the task, and an order question is kept in the ticket list", async () => {
    const { page } = session.browser;
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await page.locator(".reader-view").waitFor({ state: "detached" });
    await page.locator(".sidebar").getByRole("button", { name: "设置" }).click();
    await page.getByRole("tab", { name: "翻译记录" }).click();
    const history = page.getByRole("region", { name: "翻译记录" });
    await history.getByText("Photo Walk").waitFor();
    await history.getByText("完成 3/3 · 消耗 30 积分").waitFor();

    await page.getByRole("tab", { name: "账号与积分" }).click();
    await page.getByRole("button", { name: "对订单有疑问" }).click();
    const ask = page.getByRole("dialog", { name: "订单咨询" });
    await ask.getByLabel("订单问题描述").fill("积分到账了吗？");
    await ask.getByRole("button", { name: "发送站内提问" }).click();
    await ask.getByText("问题已提交").waitFor();
    await ask.getByRole("tab", { name: "我的提问" }).click();
    await ask.getByText("积分到账了吗？").first().waitFor();
    await shot("support");
    await ask.getByRole("button", { name: "关闭订单咨询" }).click();

    // A question about the order bought earlier, chosen from the list.
    const [paid] = (await session.vellora.call("Orders", [""])).result;
    await page.getByRole("button", { name: "对订单有疑问" }).click();
    await ask.getByRole("combobox", { name: "咨询订单" }).selectOption(paid.id);
    await ask.getByLabel("订单问题描述").fill("这笔充值的发票怎么开？");
    await ask.getByRole("button", { name: "发送站内提问" }).click();
    await ask.getByText("问题已提交").waitFor();
    await ask.getByRole("tab", { name: "我的提问" }).click();
    await ask.getByText("这笔充值的发票怎么开？").first().click();
    await ask.getByText(`商户订单号：${paid.id}`).waitFor();
    await ask.getByRole("button", { name: "关闭订单咨询" }).click();

    // Feedback from the reading settings.
    await page.getByRole("tab", { name: "阅读设置" }).click();
    await page.getByRole("region", { name: "意见反馈" }).getByRole("button", { name: "提意见" }).click();
    const feedback = page.getByRole("dialog", { name: "意见反馈" });
    await feedback.getByLabel("意见描述").fill("希望支持竖排文字。");
    await feedback.getByRole("button", { name: "发送站内提问" }).click();
    await feedback.getByText("问题已提交").waitFor();
    await shot("feedback");
    await feedback.getByRole("button", { name: "完成" }).click();
  });

  test("a new account registers and is refused without points; a task paused for points continues after a top-up", async () => {
    const { page } = session.browser;
    await openAccountTab();
    const panel = page.getByRole("region", { name: "账号与积分" });
    await panel.getByRole("button", { name: "退出登录" }).click();
    await panel.getByRole("button", { name: "没有账号，立即注册" }).click();
    const signUp = page.getByRole("dialog", { name: "注册账号" });
    await signUp.getByLabel("邮箱").fill("new.reader@example.com");
    await signUp.getByLabel("密码").fill("a-new-password");
    const submit = signUp.getByRole("button", { name: "注册并登录" });
    assert.equal(await submit.isDisabled(), true);
    await signUp.getByRole("checkbox", { name: "同意服务条款和隐私政策" }).check();
    await shot("register");
    await submit.click();
    await panel.getByText("new.reader@example.com").waitFor();

    const translate = async () => {
      await page.locator(".sidebar").getByRole("button", { name: /^我的书库/ }).click();
      await page.getByRole("button", { name: /^阅读 中文样书/ }).click();
      await page.getByRole("button", { name: "翻译作品" }).click();
    };
    const leave = async () => {
      await dialog.getByRole("button", { name: "关闭作品翻译" }).click();
      await page.keyboard.press("Escape");
      await page.locator(".reader-view").waitFor({ state: "detached" });
    };
    const dialog = page.getByRole("dialog", { name: "翻译作品" });
    const progress = dialog.getByRole("group", { name: "本书翻译进度" });
    await translate();
    await dialog.getByRole("button", { name: "提交翻译任务" }).click();
    await dialog.getByText("积分不足，请先充值。").waitFor();
    await leave();

    // An account with points for one page: the task stops after it.
    await session.standin.command("account low@example.com low-password 10");
    await openAccountTab();
    await panel.getByRole("button", { name: "退出登录" }).click();
    await panel.getByRole("button", { name: "登录", exact: true }).click();
    const signIn = page.getByRole("dialog", { name: "登录账号" });
    await signIn.getByLabel("邮箱").fill("low@example.com");
    await signIn.getByLabel("密码").fill("low-password");
    await signIn.getByRole("button", { name: "登录", exact: true }).click();
    await panel.getByText("low@example.com").waitFor();
    await translate();
    await dialog.getByRole("button", { name: "提交翻译任务" }).click();
    await progress.getByText("部分完成 · 积分不足").waitFor();
    assert.equal(await progress.getByRole("button", { name: "请先充值再续译" }).isDisabled(), true);
    await shot("paused");
    await leave();

    await openAccountTab();
    await panel.getByRole("button", { name: "充值积分" }).click();
    const frame = page.frameLocator('iframe[title="充值积分"]');
    await frame.getByLabel("微信支付").check();
    await frame.locator("[data-tier='1']").click();
    await page.getByRole("img", { name: /付款二维码/ }).waitFor();
    const [order] = (await session.vellora.call("Orders", ["pending"])).result;
    await session.standin.command(`pay ${order.id}`);
    await page.getByRole("button", { name: "完成" }).click();
    await panel.getByText("600").first().waitFor();

    await translate();
    await progress.getByRole("button", { name: "继续翻译" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator(".region-area").first().waitFor();
    await shot("pdf-translated");
  });

  test("the account, history and inbox in English", async () => {
    const { page } = session.browser;
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await page.locator(".reader-view").waitFor({ state: "detached" });
    await page.locator(".sidebar").getByRole("button", { name: "设置" }).click();
    await page.getByRole("tab", { name: "阅读设置" }).click();
    await page.getByRole("combobox", { name: "界面语言" }).selectOption("en");
    await page.getByRole("tab", { name: "Account & points" }).click();
    await page.getByText("low@example.com").waitFor();
    await shot("account-en");
    await page.getByRole("tab", { name: "Translation history" }).click();
    await page.getByText("中文样书").waitFor();
    await shot("history-en");
    await page.getByRole("button", { name: "System messages" }).click();
    await page.getByRole("dialog", { name: "System messages" }).getByText("No messages yet").waitFor();
    await shot("inbox-en");
  });
});

describe("payment and mail where the outside cannot be reached", () => {
  test("an Alipay code page that cannot load offers the checkout in the browser, and mail links stay the page's", async () => {
    const { page } = session.browser;
    await page.keyboard.press("Escape");
    await page.evaluate(() => localStorage.setItem("vellora.interfaceLocale", "zh-CN"));
    await page.reload();
    await openAccountTab();
    const panel = page.getByRole("region", { name: "账号与积分" });
    await panel.getByRole("button", { name: "充值积分" }).click();
    const frame = page.frameLocator('iframe[title="充值积分"]');
    await frame.getByLabel("支付宝").check();
    await frame.locator("[data-tier='1']").click();

    // The stand-in's checkout address is Alipay's sandbox, which this machine cannot reach.
    const wallet = page.locator("dialog[open]");
    await wallet.getByRole("button", { name: "在浏览器打开支付宝" }).waitFor();
    await wallet.getByText("在支付宝完成付款后，返回Vellora查看到账结果。").waitFor();
    assert.equal(await wallet.locator('iframe[title="支付宝付款二维码"]').count(), 0);
    await shot("alipay-unreachable");
    await wallet.getByRole("button", { name: "稍后支付" }).click();

    // In browser mode the mail link is the browser's to open: the host is never asked.
    let askedHost = false;
    page.on("request", (request) => (askedHost ||= request.url().endsWith("/__vellora/ipc/OpenMailto")));
    await panel.getByRole("button", { name: "对订单有疑问" }).click();
    const support = page.getByRole("dialog", { name: "订单咨询" });
    const mail = support.getByRole("link", { name: /^邮件联系 / });
    assert.match(await mail.getAttribute("href"), /^mailto:/);
    await mail.click();
    await page.waitForTimeout(300);
    assert.equal(askedHost, false);
    assert.equal(await support.getByRole("alert").count(), 0);
  });
});
