import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { LedgerPage, PaymentOrder, PointLedger } from "../bridge/types";
import { stubModalDialogs } from "../ui/modalTesting";
import { accountChangedEvent } from "./accountChanged";
import { AccountPanel } from "./AccountPanel";
import { account, entry, order, orderId, region, renderScreen, session, settle } from "./accountTesting";

const { host } = vi.hoisted(() => ({
  host: {
    accountMe: vi.fn(),
    accountLogin: vi.fn(),
    accountLogout: vi.fn(),
    accountChangePassword: vi.fn(),
    accountLedger: vi.fn(),
    orderPricing: vi.fn(),
    orders: vi.fn(),
    orderDetail: vi.fn(),
    createOrder: vi.fn(),
    orderAction: vi.fn(),
    openMailto: vi.fn(),
  },
}));
vi.mock("../bridge/reader", () => ({ reader: host }));

// The order-question dialog has its own tests; here it only shows which orders it was given.
vi.mock("./messages/SupportDialog", () => ({
  SupportDialog: (props: { orders?: PaymentOrder[] }) => (
    <div role="dialog" aria-label="order question">
      {(props.orders ?? []).map((each) => each.id).join(",")}
    </div>
  ),
}));

stubModalDialogs();

// Ten minutes before the test orders expire (2026-01-01 10:00 China time).
const start = Date.UTC(2026, 0, 1, 1, 50, 0);
let announcements = 0;
const countAnnouncement = () => announcements++;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(start);
  for (const call of Object.values(host)) call.mockReset();
  announcements = 0;
  window.addEventListener(accountChangedEvent, countAnnouncement);
});
afterEach(() => {
  window.removeEventListener(accountChangedEvent, countAnnouncement);
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const rows = () => screen.queryAllByRole("button", { name: /^查看/ });
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const pageText = () => screen.getByText(/^第 \d+ \/ \d+ 页$/).textContent;

// A ledger of `count` entries numbered from the newest down; a cursor asks for those below it.
function ledgerOf(count: number, make: (n: number) => PointLedger = (n) => entry({ business_key: `charge:${n}` })) {
  const numbers = Array.from({ length: count }, (_, index) => count - index);
  return async (cursor: number, size: number): Promise<LedgerPage> => {
    const rest = numbers.filter((n) => cursor === 0 || n < cursor);
    const shown = rest.slice(0, size);
    return { ledger: shown.map(make), total: count, next_cursor: rest.length > size ? (shown.at(-1) ?? null) : null };
  };
}

interface Service {
  pending?: PaymentOrder[];
  all?: () => PaymentOrder[];
  ledger?: ReturnType<typeof ledgerOf>;
  regions?: ReturnType<typeof region>[];
}

function signedIn({ pending = [], all = () => pending, ledger = ledgerOf(0), regions = [region()] }: Service = {}) {
  host.accountMe.mockResolvedValue(session());
  host.orderPricing.mockResolvedValue({ regions });
  host.orders.mockImplementation(async (state: string) => (state === "pending" ? pending : all()));
  host.accountLedger.mockImplementation(ledger);
}

async function show(locale?: Parameters<typeof renderScreen>[1]) {
  renderScreen(<AccountPanel />, locale);
  await settle();
}

describe("loading and signing in", () => {
  it("shows the spinner, then the signed-out view, announcing the first answer once", async () => {
    host.accountMe.mockResolvedValue(session({ account: null }));
    renderScreen(<AccountPanel />);
    expect(screen.getByText("正在连接翻译服务…")).toBeTruthy();
    expect(announcements).toBe(0);
    await settle();

    expect(screen.getByRole("heading", { name: "登录账号" })).toBeTruthy();
    expect(announcements).toBe(1);
    expect(host.orders).not.toHaveBeenCalled();
  });

  it("shows the signed-out view with the error when the first load fails", async () => {
    host.accountMe.mockResolvedValue(session());
    host.orderPricing.mockResolvedValue(null);
    host.orders.mockRejectedValue(new Error("请先登录账号。"));
    host.accountLedger.mockImplementation(ledgerOf(0));
    await show();

    expect(screen.getByRole("heading", { name: "登录账号" })).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("请先登录账号。");
  });

  it("signs in from the panel, loads the wallet and announces the new account", async () => {
    host.accountMe.mockResolvedValue(session({ account: null }));
    host.accountLogin.mockResolvedValue({ account });
    host.orderPricing.mockRejectedValue(new Error("down"));
    host.orders.mockResolvedValue([]);
    host.accountLedger.mockImplementation(ledgerOf(0));
    await show();

    fireEvent.click(button("登录"));
    fireEvent.change(screen.getByLabelText("邮箱"), { target: { value: account.email } });
    fireEvent.change(screen.getByLabelText("密码"), { target: { value: "secret123" } });
    fireEvent.click(within(screen.getByRole("dialog", { name: "登录账号" })).getByRole("button", { name: "登录" }));
    await settle();

    expect(screen.queryByRole("dialog", { name: "登录账号" })).toBeNull();
    expect(screen.getByText(account.email)).toBeTruthy();
    expect(screen.getByText("1,500")).toBeTruthy();
    expect(host.accountMe).toHaveBeenCalledTimes(1);
    expect(host.orders).toHaveBeenCalledWith("pending");
    expect(host.accountLedger).toHaveBeenCalledWith(0, 8);
    expect(screen.getByText("还没有积分记录")).toBeTruthy();
    expect(announcements).toBe(2);
  });

  it("signs out, refusing while an upload is pending", async () => {
    signedIn();
    host.accountMe.mockResolvedValueOnce(session({ pending: true }));
    host.accountLogout.mockResolvedValue({ ok: true });
    await show();
    expect(button("退出登录").disabled).toBe(true);

    cleanup();
    await show();
    fireEvent.click(button("退出登录"));
    await settle();
    expect(screen.getByRole("heading", { name: "登录账号" })).toBeTruthy();
  });

  it("keeps the wallet and shows the host's refusal when signing out fails", async () => {
    signedIn();
    host.accountLogout.mockRejectedValue(new Error("请先等待上传完成或重试待确认的提交，再退出账号。"));
    await show();
    fireEvent.click(button("退出登录"));
    await settle();

    expect(screen.getByText(account.email)).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("请先等待上传完成或重试待确认的提交，再退出账号。");
  });
});

describe("ledger", () => {
  it("pages through 20 entries by cursor and goes back with the stored one", async () => {
    signedIn({ ledger: ledgerOf(20) });
    await show();
    expect(rows()).toHaveLength(8);
    expect(pageText()).toBe("第 1 / 3 页");
    expect(button("上一页").disabled).toBe(true);

    fireEvent.click(button("下一页"));
    await settle();
    expect(rows()).toHaveLength(8);
    fireEvent.click(button("下一页"));
    await settle();
    expect(rows()).toHaveLength(4);
    expect(pageText()).toBe("第 3 / 3 页");
    expect(button("下一页").disabled).toBe(true);

    fireEvent.click(button("上一页"));
    await settle();
    expect(pageText()).toBe("第 2 / 3 页");
    expect(host.accountLedger.mock.calls).toEqual([
      [0, 8],
      [13, 8],
      [5, 8],
      [13, 8],
    ]);
  });

  it("shows no pager for exactly 8 entries", async () => {
    signedIn({ ledger: ledgerOf(8) });
    await show();
    expect(rows()).toHaveLength(8);
    expect(screen.queryByRole("button", { name: "下一页" })).toBeNull();
  });

  it("keeps the page and shows the error when a page fails", async () => {
    signedIn({ ledger: ledgerOf(20) });
    await show();
    host.accountLedger.mockRejectedValueOnce(new Error("明细游标无效。"));
    fireEvent.click(button("下一页"));
    await settle();

    expect(screen.getByRole("alert").textContent).toBe("明细游标无效。");
    expect(pageText()).toBe("第 1 / 3 页");
  });

  it("filters the loaded page only, and labels charges with their work and pages", async () => {
    const entries = [
      entry({ kind: "topup", delta: 1200, business_key: "topup:1" }),
      entry({ kind: "page_charge", delta: -6, title: "  海边的卡夫卡 ", charge_count: 3, page_no: 4 }),
      entry({ kind: "page_charge", delta: -2, title: "雪国", page_no: 7 }),
      entry({ kind: "bonus", delta: 5 }),
    ];
    signedIn({ ledger: async () => ({ ledger: entries, total: 4, next_cursor: null }) });
    await show();

    expect(rows().map((row) => row.getAttribute("aria-label"))).toEqual([
      "查看积分充值明细 2026/01/01 08:00",
      "查看翻译消费明细 海边的卡夫卡 · 3 页 2026/01/01 08:00",
      "查看翻译消费明细 雪国 · 第 7 页 2026/01/01 08:00",
      "查看积分调整明细 2026/01/01 08:00",
    ]);
    expect(screen.getByText("+1,200")).toBeTruthy();
    expect(screen.getByText("-6")).toBeTruthy();

    fireEvent.click(screen.getByRole("tab", { name: "消费" }));
    expect(rows()).toHaveLength(2);
    fireEvent.click(screen.getByRole("tab", { name: "充值" }));
    expect(rows()).toHaveLength(2);
  });

  it("says so when the chosen filter leaves nothing on the page", async () => {
    const topups = [entry({ kind: "topup", delta: 100 })];
    signedIn({ ledger: async () => ({ ledger: topups, total: 9, next_cursor: 1 }) });
    await show();
    fireEvent.click(screen.getByRole("tab", { name: "消费" }));
    expect(screen.getByText("暂无消费记录")).toBeTruthy();
    expect(screen.queryByText("充值到账和翻译消费都会记录在这里。")).toBeNull();
  });
});

describe("entry detail", () => {
  const refund = entry({
    kind: "refund",
    delta: 300,
    business_key: "refund:77",
    original_key: `paypal:${orderId("c")}`,
  });

  it("finds the order in the related key and reads it", async () => {
    signedIn({ ledger: async () => ({ ledger: [refund], total: 1, next_cursor: null }) });
    host.orderDetail.mockResolvedValue(
      order({ id: orderId("c"), channel: "paypal", currency: "USD", amount: "3.00", points: 300, state: "paid" }),
    );
    await show();
    fireEvent.click(rows()[0]!);
    await settle();

    const detail = screen.getByRole("dialog", { name: "积分明细详情" });
    expect(host.orderDetail).toHaveBeenCalledWith(orderId("c"));
    const text = detail.textContent ?? "";
    const lines = [orderId("c"), "原充值金额$3.00", "PayPal 交易号暂未提供", "已付款，积分已到账", "关联流水号"];
    for (const shown of lines) {
      expect(text).toContain(shown);
    }
  });

  it("offers a retry when the order cannot be read", async () => {
    signedIn({ ledger: async () => ({ ledger: [refund], total: 1, next_cursor: null }) });
    host.orderDetail.mockRejectedValueOnce(new Error("down")).mockResolvedValueOnce(order({ id: orderId("c") }));
    await show();
    fireEvent.click(rows()[0]!);
    await settle();

    expect(screen.getByText(/订单信息暂未加载，请重试。/)).toBeTruthy();
    fireEvent.click(button("重试"));
    await settle();
    expect(screen.getByText("待确认")).toBeTruthy();
  });

  it("says when a top-up has no order", async () => {
    const gift = entry({ kind: "topup", delta: 50, business_key: "gift:1" });
    signedIn({ ledger: async () => ({ ledger: [gift], total: 1, next_cursor: null }) });
    await show();
    fireEvent.click(rows()[0]!);
    expect(screen.getByText("此记录没有关联充值订单。")).toBeTruthy();
    expect(host.orderDetail).not.toHaveBeenCalled();
  });
});

describe("following orders", () => {
  it("tells once when a pending order is paid, and opens the success view", async () => {
    const pending = order();
    let states: PaymentOrder[] = [pending];
    signedIn({ pending: [pending], all: () => states });
    await show();
    expect(screen.getByText("1 笔充值待支付")).toBeTruthy();

    states = [{ ...pending, state: "paid" }];
    await wait(2500);
    expect(screen.getByRole("status").textContent).toContain("充值成功，1,200 积分已到账");
    const success = screen.getByRole("dialog", { name: "充值成功" });
    expect(within(success).getByText("1,200 积分已到账")).toBeTruthy();
    expect(host.accountMe).toHaveBeenCalledTimes(2);
    expect(host.accountLedger).toHaveBeenCalledTimes(2);

    fireEvent.click(within(success).getByRole("button", { name: "完成" }));
    states = [{ ...pending, state: "paid" }, order({ id: orderId("b") })];
    await wait(2500);
    expect(screen.queryByRole("dialog", { name: "充值成功" })).toBeNull();
    expect(host.accountMe).toHaveBeenCalledTimes(2);
  });

  it("closes an order once when its window passes at 02:00 UTC", async () => {
    vi.setSystemTime(Date.UTC(2026, 0, 1, 1, 59, 58));
    const pending = order();
    signedIn({ pending: [pending] });
    host.orderAction.mockRejectedValue(new Error("down"));
    await show();
    expect(host.orderAction).not.toHaveBeenCalled();

    await wait(2000);
    expect(host.orderAction).toHaveBeenCalledWith(pending.id, "close");
    await wait(5000);
    expect(host.orderAction).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("1 笔充值待支付")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("drops a poll that answers after an action started", async () => {
    const pending = order();
    let answer!: (orders: PaymentOrder[]) => void;
    signedIn({ pending: [pending] });
    host.orders.mockImplementation((state: string) =>
      state === "pending" ? Promise.resolve([pending]) : new Promise((resolve) => (answer = resolve)),
    );
    host.orderAction.mockResolvedValue({ order: { ...pending, state: "closed" } });
    await show();
    await wait(2500);

    fireEvent.click(button("继续支付"));
    fireEvent.click(screen.getByText("订单详情与取消"));
    fireEvent.click(button("取消订单"));
    await settle();
    answer([pending]);
    await settle();
    expect(screen.getByText("订单已关闭")).toBeTruthy();
  });
});

describe("recharge", () => {
  async function openRecharge(locale?: Parameters<typeof renderScreen>[1]) {
    await show(locale);
    fireEvent.click(button(/^充值积分$|^Top up points$/));
    await settle();
  }

  it("creates a WeChat order and shows its code, asking again when payment is not yet seen", async () => {
    const created = order({ id: orderId("d"), qr_image: "data:image/png;base64,AAAA", amount: "30.00", points: 3300 });
    signedIn();
    host.createOrder.mockResolvedValue({ order: created });
    host.orderAction.mockResolvedValue({ order: { ...created, qr_image: undefined } });
    await openRecharge();
    expect(host.orderPricing).toHaveBeenCalledTimes(2);

    fireEvent.click(screen.getByRole("radio", { name: "微信支付" }));
    fireEvent.click(button("3,000 积分，赠送 300 积分，¥30"));
    expect(screen.getByText("到账 3,300 积分")).toBeTruthy();
    fireEvent.click(button("生成付款码"));
    await settle();

    expect(host.createOrder).toHaveBeenCalledWith(
      { id: 2, amount: "30.00", points: 3000, bonus_points: 300, currency: "CNY" },
      "wechat",
      "zh-CN",
    );
    expect(host.orderAction).not.toHaveBeenCalled();
    const checkout = screen.getByRole("dialog", { name: "扫码付款" });
    expect(within(checkout).getByRole("img", { name: "微信支付订单付款二维码" })).toBeTruthy();
    expect(within(checkout).getByText("付款码剩余 10:00")).toBeTruthy();

    fireEvent.click(within(checkout).getByRole("button", { name: "我已付款，查询结果" }));
    await settle();
    expect(host.orderAction).toHaveBeenCalledWith(created.id, "query");
    expect(within(checkout).getByRole("alert").textContent).toBe("暂未确认到账，付款后请稍候，系统会自动更新。");
    // The answer lacked the code: the known one stays.
    expect(within(checkout).getByRole("img")).toBeTruthy();
  });

  it("shows the host's refusal in the wallet and in the panel", async () => {
    signedIn();
    host.createOrder.mockRejectedValue(new Error("正在创建订单，请勿重复提交。"));
    await openRecharge();
    fireEvent.click(button("生成付款码"));
    await settle();

    expect(screen.getAllByText("正在创建订单，请勿重复提交。")).toHaveLength(2);
    expect(screen.getByRole("dialog", { name: "充值积分" })).toBeTruthy();
  });

  async function payByAlipayCode(reached: boolean) {
    const created = order({
      id: orderId("e"),
      channel: "alipay",
      payment_method: "page_qr",
      checkout_url: "https://pay.example/gateway.do?x=1",
      qr_pay_mode: "4",
      qrcode_width: 80,
    });
    // What the page can learn of another origin's address: an opaque answer, or none at all.
    const fetch = vi.fn(async () => {
      if (!reached) throw new TypeError("Failed to fetch");
      return { type: "opaque", ok: false, status: 0 } as Response;
    });
    vi.stubGlobal("fetch", fetch);
    signedIn();
    host.createOrder.mockResolvedValue({ order: created });
    host.orderAction.mockResolvedValue({ order: created });
    await openRecharge();
    fireEvent.click(button("生成付款码"));
    await settle();
    expect(fetch).toHaveBeenCalledWith(created.checkout_url, expect.objectContaining({ referrerPolicy: "no-referrer" }));
    return created;
  }

  it("frames Alipay's code page at its size", async () => {
    await payByAlipayCode(true);
    const frame = screen.getByTitle("支付宝付款二维码") as HTMLIFrameElement;
    expect(frame.getAttribute("sandbox")).toBe(
      "allow-scripts allow-forms allow-same-origin allow-popups allow-popups-to-escape-sandbox",
    );
    expect(frame.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(frame.getAttribute("scrolling")).toBe("no");
    expect([frame.width, frame.height]).toEqual(["100", "100"]);
    expect(screen.getByText("使用支付宝扫一扫付款")).toBeTruthy();
    expect(host.orderAction).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "支付宝付款" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "在浏览器打开支付宝" })).toBeNull();
  });

  it("offers Alipay's checkout in the browser when its code page cannot be reached", async () => {
    const created = await payByAlipayCode(false);
    expect(screen.queryByTitle("支付宝付款二维码")).toBeNull();
    expect(screen.getByText("在支付宝完成付款后，返回Vellora查看到账结果。")).toBeTruthy();
    fireEvent.click(button("在浏览器打开支付宝"));
    await settle();
    expect(host.orderAction).toHaveBeenCalledWith(created.id, "open-checkout");
  });

  it("opens PayPal's checkout at once in an English interface, which pays in the intl region", async () => {
    const intl = region({
      region: "intl",
      currency: "USD",
      channels: ["paypal"],
      tiers: [
        { id: 5, amount: "10.00", points: 1000, bonus_points: 10 },
        { id: 6, amount: "5.00", points: 1000, bonus_points: 9 },
      ],
    });
    const created = order({
      id: orderId("f"),
      channel: "paypal",
      currency: "USD",
      amount: "10.00",
      checkout_url: "https://pp.example/checkoutnow?token=A",
    });
    signedIn({ regions: [region(), intl] });
    host.createOrder.mockResolvedValue({ order: created });
    host.orderAction.mockResolvedValue({ order: created });
    await openRecharge("en");

    expect(screen.getAllByText("Launch")).toHaveLength(1);
    expect(screen.getAllByText("+9 bonus pts")).toHaveLength(1);
    fireEvent.click(button("Continue with PayPal"));
    await settle();

    expect(host.createOrder).toHaveBeenCalledWith(expect.objectContaining({ id: 5, currency: "USD" }), "paypal", "en");
    expect(host.orderAction).toHaveBeenCalledWith(created.id, "open-checkout");
  });

  it("offers no recharge where the region has no channel", async () => {
    signedIn({ regions: [region({ channels: [] })] });
    await show();
    expect(button("充值积分").disabled).toBe(true);
    expect(screen.getByText("充值暂未开放")).toBeTruthy();
  });
});

describe("the service's dialog page", () => {
  const html = "<!doctype html><p>recharge</p>";

  async function openPage(response: Response | Error = new Response(html)) {
    vi.stubGlobal("fetch", vi.fn(() => (response instanceof Error ? Promise.reject(response) : Promise.resolve(response))));
    signedIn({ regions: [region({ dialog_html: html })] });
    host.createOrder.mockResolvedValue({ order: order({ id: orderId("9") }) });
    await show();
    fireEvent.click(button("充值积分"));
    await settle();
    return screen.queryByTitle("充值积分") as HTMLIFrameElement | null;
  }

  function fromPage(frame: HTMLIFrameElement, data: unknown, source: Window | null = frame.contentWindow) {
    act(() => {
      window.dispatchEvent(new MessageEvent("message", { data, source }));
    });
  }

  it("frames the page and follows its resize, close and submit messages", async () => {
    const frame = (await openPage())!;
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect(frame.getAttribute("src")).toMatch(/^\/__vellora\/dialog\/recharge\/zh\?v=[0-9a-z]+$/);
    expect(screen.queryByRole("button", { name: "关闭充值窗口" })).toBeNull();
    const posted = vi.spyOn(frame.contentWindow!, "postMessage");

    for (const [height, shown] of [[1000, "880px"], [100, "320px"], ["600", "320px"]] as const) {
      fromPage(frame, { type: "vellora:recharge:resize", height });
      expect(frame.style.height).toBe(shown);
    }
    fromPage(frame, { type: "vellora:recharge:resize", height: 700 }, window);
    expect(frame.style.height).toBe("320px");

    fromPage(frame, { type: "vellora:recharge:ready" });
    expect(posted).toHaveBeenLastCalledWith(
      { type: "vellora:recharge:state", balance: 1500, locale: "zh-CN", theme: "paper", busy: false, error: "" },
      "*",
    );
    fromPage(frame, { type: "vellora:recharge:submit", tier_id: 9, channel: "alipay" });
    expect(posted).toHaveBeenLastCalledWith(expect.objectContaining({ error: "请选择充值档位和支付方式" }), "*");
    expect(host.createOrder).not.toHaveBeenCalled();

    fromPage(frame, { type: "vellora:recharge:submit", tier_id: 2, channel: "wechat" });
    await settle();
    expect(host.createOrder).toHaveBeenCalledWith(expect.objectContaining({ id: 2 }), "wechat", "zh-CN");
    expect(screen.getByRole("dialog", { name: "扫码付款" })).toBeTruthy();

    fireEvent.click(button("稍后支付"));
    fireEvent.click(button("充值积分"));
    await settle();
    fromPage(screen.getByTitle("充值积分") as HTMLIFrameElement, { type: "vellora:recharge:close" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    ["a missing page", new Response("404 page not found", { status: 404 })],
    ["no connection", new Error("offline")],
  ])("shows the built-in view for %s", async (_, response) => {
    expect(await openPage(response)).toBeNull();
    expect(screen.getByRole("group", { name: "充值档位" })).toBeTruthy();
  });
});

describe("order question", () => {
  it("opens with the known orders", async () => {
    signedIn({ pending: [order()] });
    await show();
    fireEvent.click(button("对订单有疑问"));
    expect(screen.getByRole("dialog", { name: "order question" }).textContent).toBe(orderId("a"));
  });
});
