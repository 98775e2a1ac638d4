import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { PaymentOrder, SupportInput } from "../../bridge/types";
import { supportAddress } from "../../lib/supportAddress";
import { followsLink } from "../../ui/linkTesting";
import { stubModalDialogs } from "../../ui/modalTesting";
import { deferred } from "../../lib/deferredTesting";
import { order, renderScreen, settle, ticket } from "./messagesTesting";
import { SupportDialog } from "./SupportDialog";

const { host, shell } = vi.hoisted(() => ({
  host: { supportTickets: vi.fn(), supportAsk: vi.fn(), orders: vi.fn(), openMailto: vi.fn() },
  shell: { kind: "desktop" },
}));
vi.mock("../../bridge/reader", () => ({ reader: host }));
vi.mock("../../bridge/host", async (original) => ({
  ...(await original<object>()),
  get shellKind() {
    return shell.kind;
  },
}));

stubModalDialogs();

const known = order("a".repeat(24) + "11111111", { amount: "12.00", points: 1200 });
const fetched = order("b".repeat(24) + "22222222", { amount: "3.99", currency: "USD", points: 400 });
const uuid4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

async function openDialog(props: { orders?: PaymentOrder[]; kind?: "order" | "feedback" } = {}) {
  const onClose = vi.fn();
  renderScreen(<SupportDialog {...props} onClose={onClose} />);
  await settle();
  return onClose;
}

const question = () => screen.getByRole("textbox", { name: /问题描述|意见描述/ });
const sendButton = () => screen.getByRole("button", { name: "发送站内提问" });
const orderOptions = () =>
  within(screen.getByRole("combobox", { name: "咨询订单" }))
    .getAllByRole("option")
    .map((option) => option.textContent);
const sentInputs = () => host.supportAsk.mock.calls.map(([input]) => input as SupportInput);

function type(field: HTMLElement, value: string) {
  fireEvent.change(field, { target: { value } });
}
async function send() {
  await act(async () => fireEvent.click(sendButton()));
  await settle();
}

beforeEach(() => {
  host.supportTickets.mockResolvedValue([]);
  host.orders.mockResolvedValue([known]);
  host.supportAsk.mockImplementation(async (input: SupportInput) =>
    ticket("new", { body: input.body, order_id: input.order_id ?? null }),
  );
  host.openMailto.mockResolvedValue(undefined);
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  localStorage.clear();
});

describe("SupportDialog opening", () => {
  it.each([
    ["replaces the known orders with the service's", () => Promise.resolve([fetched]), ["$3.99 · 400 积分 · 22222222"]],
    ["replaces them even with an empty answer", () => Promise.resolve([]), []],
    ["keeps the known orders when the order call fails", () => Promise.reject(new Error("x")), ["¥12.00 · 1,200 积分 · 11111111"]],
  ])("%s", async (_, answer, shown) => {
    host.orders.mockImplementation(answer);
    await openDialog({ orders: [known] });
    expect(host.orders).toHaveBeenCalledWith("");
    expect(orderOptions()).toEqual(["不指定订单", ...shown, "填写商户订单号"]);
  });

  it("takes neither list when the tickets fail, and shows why", async () => {
    host.supportTickets.mockRejectedValue(new Error("请先登录账号。"));
    host.orders.mockResolvedValue([fetched]);
    await openDialog({ orders: [known] });
    expect(screen.getByRole("alert").textContent).toBe("请先登录账号。");
    expect(orderOptions()).toEqual(["不指定订单", "¥12.00 · 1,200 积分 · 11111111", "填写商户订单号"]);
    fireEvent.click(screen.getByRole("tab", { name: "我的提问" }));
    expect(screen.getByText("还没有提问记录")).toBeTruthy();
  });

  it("asks no orders for feedback and speaks the interface language", async () => {
    localStorage.setItem("vellora.interfaceLocale", "en");
    await openDialog({ kind: "feedback" });
    expect(host.orders).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "Feedback" })).toBeTruthy();
    expect(screen.queryByRole("combobox")).toBeNull();
    expect(screen.getByRole("button", { name: "Send question" })).toBeTruthy();
  });

  it("shows the history: a summary cut at 70 characters, status, order and reply", async () => {
    const long = "长".repeat(71);
    host.supportTickets.mockResolvedValue([
      ticket("t1", { body: long, status: "replied", reply: "已为你补发积分", replied_at: 1_767_229_200, order_id: "c".repeat(32) }),
      ticket("t2", { body: "还在等", status: "pending" }),
    ]);
    await openDialog();
    fireEvent.click(screen.getByRole("tab", { name: "我的提问" }));
    const [first, second] = screen.getAllByRole("group") as HTMLElement[];
    expect(first?.querySelector("summary")?.textContent).toBe(`${"长".repeat(70)}…已回复`);
    expect(within(first!).getByText(`商户订单号：${"c".repeat(32)}`)).toBeTruthy();
    expect(within(first!).getByText("已为你补发积分")).toBeTruthy();
    expect(second?.querySelector("summary")?.textContent).toBe("还在等待回复");
  });
});

describe("SupportDialog question", () => {
  it("cannot send blanks", async () => {
    await openDialog();
    type(question(), "   \n ");
    expect((sendButton() as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fireEvent.submit(question().closest("form")!));
    expect(host.supportAsk).not.toHaveBeenCalled();
  });

  it("refuses an upper-case order number and sends a corrected one trimmed", async () => {
    await openDialog();
    type(screen.getByRole("combobox", { name: "咨询订单" }), "custom");
    const number = screen.getByRole("textbox", { name: "咨询商户订单号" });
    type(number, "ABCDEF".padEnd(32, "0"));
    type(question(), "  积分没到账  ");
    await send();
    expect(screen.getByRole("alert").textContent).toBe("商户订单号格式无效");
    expect(host.supportAsk).not.toHaveBeenCalled();

    type(number, ` ${"abcdef".padEnd(32, "0")} `);
    expect(screen.queryByRole("alert")).toBeNull();
    await send();
    expect(sentInputs()[0]).toMatchObject({ order_id: "abcdef".padEnd(32, "0"), body: "积分没到账" });
  });

  it("leaves the order out when none is chosen and sends a chosen one's id", async () => {
    await openDialog({ orders: [known] });
    type(question(), "问题");
    await send();
    expect(sentInputs()[0]).not.toHaveProperty("order_id");
    cleanup();

    await openDialog({ orders: [known] });
    type(screen.getByRole("combobox", { name: "咨询订单" }), known.id);
    type(question(), "问题");
    await send();
    expect(sentInputs()[1]?.order_id).toBe(known.id);
  });

  it("repeats the request id when an unchanged question is sent again, and makes a new one after an edit", async () => {
    host.supportAsk.mockRejectedValue(new Error("网络连接失败"));
    await openDialog();
    type(question(), "同一个问题");
    await send();
    await send();
    type(question(), "同一个问题！");
    await send();
    const [first, second, third] = sentInputs().map((input) => input.request_id);
    expect(first).toMatch(uuid4);
    expect(second).toBe(first);
    expect(third).toMatch(uuid4);
    expect(third).not.toBe(first);
    expect(screen.getByRole("alert").textContent).toBe("网络连接失败");
  });

  it("shows the sent view and keeps the newest 30 tickets, the new one first", async () => {
    const older = Array.from({ length: 30 }, (_, index) => ticket(`old-${index}`));
    host.supportTickets.mockResolvedValue(older);
    const onClose = await openDialog();
    type(question(), "新的问题");
    await send();
    expect(screen.getByText("问题已提交")).toBeTruthy();

    fireEvent.click(screen.getByRole("tab", { name: "我的提问" }));
    const summaries = screen.getAllByRole("group").map((each) => each.querySelector("summary")?.textContent);
    expect(summaries).toHaveLength(30);
    expect(summaries[0]).toBe("新的问题待回复");
    expect(summaries[29]).toBe("问题 old-28待回复");

    fireEvent.click(screen.getByRole("tab", { name: "发起提问" }));
    fireEvent.click(screen.getByRole("button", { name: "完成" }));
    expect(onClose).toHaveBeenCalled();
  });

  it("cannot be closed while sending", async () => {
    const answer = deferred<ReturnType<typeof ticket>>();
    host.supportAsk.mockReturnValue(answer.promise);
    const onClose = await openDialog();
    type(question(), "问题");
    await send();
    expect(screen.getByText("正在提交…")).toBeTruthy();
    const close = screen.getByRole("button", { name: "关闭订单咨询" }) as HTMLButtonElement;
    expect(close.disabled).toBe(true);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => fireEvent.submit(question().closest("form")!));
    expect(host.supportAsk).toHaveBeenCalledTimes(1);
    answer.resolve(ticket("done"));
    await settle();
    expect(screen.getByText("问题已提交")).toBeTruthy();
  });

  it("stops at 3000 characters without splitting a character outside the basic plane", async () => {
    await openDialog();
    type(question(), `${"字".repeat(2999)}😀😀`);
    expect((question() as HTMLTextAreaElement).value).toBe(`${"字".repeat(2999)}😀`);
    expect(screen.getByText("3000 / 3000")).toBeTruthy();
  });

  it("offers mail to the support address, written by the desktop's mail program", async () => {
    shell.kind = "desktop";
    host.openMailto.mockRejectedValue(new Error("无效的客服邮箱"));
    await openDialog();
    const mail = screen.getByRole("link", { name: `邮件联系 ${supportAddress}` });
    expect(mail.title).toBe(`发送邮件至 ${supportAddress}`);
    expect(followsLink(mail)).toBe(false);
    await settle();
    expect(host.openMailto).toHaveBeenCalledWith(supportAddress);
    expect(screen.getByRole("alert").textContent).toBe("无效的客服邮箱");
  });

  it("leaves the mail link to the browser in browser mode", async () => {
    shell.kind = "browser";
    await openDialog();
    const mail = screen.getByRole("link", { name: `邮件联系 ${supportAddress}` });
    expect(mail.getAttribute("href")).toBe(`mailto:${supportAddress}`);
    expect(followsLink(mail)).toBe(true);
    await settle();
    expect(host.openMailto).not.toHaveBeenCalled();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
