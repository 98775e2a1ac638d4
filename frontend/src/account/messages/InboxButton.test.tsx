import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { MessageInboxState } from "../../bridge/types";
import { stubModalDialogs } from "../../ui/modalTesting";
import { accountChangedEvent } from "../accountChanged";
import { InboxButton } from "./InboxButton";
import { deferred } from "../../lib/deferredTesting";
import { inboxOf, message, renderScreen, settle, signedOutInbox } from "./messagesTesting";

const { host } = vi.hoisted(() => ({
  host: { translationInbox: vi.fn(), translationReadMessage: vi.fn() },
}));
vi.mock("../../bridge/reader", () => ({ reader: host }));

stubModalDialogs();

async function showButton(first: MessageInboxState) {
  host.translationInbox.mockResolvedValue(first);
  const onSignIn = vi.fn();
  const view = renderScreen(<InboxButton onSignIn={onSignIn} />);
  await settle();
  return { onSignIn, view };
}

const button = () => screen.getByRole("button", { name: "系统消息" });
const badge = () => button().querySelector(".inbox-badge");
const dialog = () => screen.getByRole("dialog", { name: "系统消息" });
const titles = () => Array.from(dialog().querySelectorAll(".inbox-entry strong"), (each) => each.textContent);

async function click(element: HTMLElement) {
  await act(async () => fireEvent.click(element));
  await settle();
}

async function openInbox() {
  await click(button());
}

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.useRealTimers();
  localStorage.clear();
});

describe("InboxButton unread count", () => {
  it.each([
    [150, "99+", "150 条未读"],
    [99, "99", "99 条未读"],
  ])("%d unread show the badge %s", async (count, shown, line) => {
    await showButton(inboxOf([message(1)], { unread_count: count }));
    expect(badge()?.textContent).toBe(shown);
    expect(badge()?.getAttribute("aria-label")).toBe(line);
    expect(button().title).toBe(`${count} 条未读消息`);
    await openInbox();
    expect(within(dialog()).getByText(line)).toBeTruthy();
  });

  it("shows no badge and the plain tooltip with nothing unread", async () => {
    await showButton(inboxOf([message(1, { read: true })]));
    expect(badge()).toBeNull();
    expect(button().title).toBe("系统消息");
  });
});

describe("InboxButton messages", () => {
  beforeEach(() => {
    host.translationReadMessage.mockResolvedValue(inboxOf([], { unread_count: 4 }));
  });

  it("opens an already read message without telling the service", async () => {
    await showButton(inboxOf([message(1, { read: true, body: "维护通知正文" })]));
    await openInbox();
    await click(screen.getByRole("button", { name: /通知 1/ }));
    expect(host.translationReadMessage).not.toHaveBeenCalled();
    expect(within(dialog()).getByRole("heading", { name: "消息详情" })).toBeTruthy();
    expect(within(dialog()).getByText("维护通知正文")).toBeTruthy();
    await click(screen.getByRole("button", { name: "返回消息列表" }));
    expect(titles()).toEqual(["通知 1"]);
  });

  it("marks an unread message read, keeping the rest of the list and taking the count from the answer", async () => {
    await showButton(inboxOf([message(1), message(2)], { unread_count: 5 }));
    await openInbox();
    await click(screen.getByRole("button", { name: /通知 2/ }));
    expect(host.translationReadMessage).toHaveBeenCalledWith(2);
    expect(badge()?.textContent).toBe("4");
    await click(screen.getByRole("button", { name: "返回消息列表" }));
    expect(titles()).toEqual(["通知 1", "通知 2"]);
    expect(dialog().querySelectorAll(".inbox-entry.read")).toHaveLength(1);
  });

  it("drops a read answer that belongs to another account", async () => {
    host.translationReadMessage.mockResolvedValue(inboxOf([], { account_id: "u2", unread_count: 0 }));
    await showButton(inboxOf([message(1)], { unread_count: 7 }));
    await openInbox();
    await click(screen.getByRole("button", { name: /通知 1/ }));
    expect(badge()?.textContent).toBe("7");
  });

  it("appends older messages without repeating those already shown", async () => {
    await showButton(inboxOf([message(5), message(4)], { next_cursor: 4 }));
    host.translationInbox.mockResolvedValueOnce(inboxOf([message(5), message(4)], { next_cursor: 4 }));
    await openInbox();
    host.translationInbox.mockResolvedValueOnce(inboxOf([message(4), message(3), message(3)], { next_cursor: null }));
    await click(screen.getByRole("button", { name: "加载更早消息" }));
    expect(host.translationInbox).toHaveBeenLastCalledWith(4);
    expect(titles()).toEqual(["通知 5", "通知 4", "通知 3"]);
    expect(screen.queryByRole("button", { name: "加载更早消息" })).toBeNull();
  });

  it("marks every shown message read", async () => {
    host.translationReadMessage.mockResolvedValue(inboxOf([], { unread_count: 0 }));
    await showButton(inboxOf([message(1), message(2)]));
    await openInbox();
    await click(screen.getByRole("button", { name: "全部已读" }));
    expect(host.translationReadMessage).toHaveBeenCalledWith("all");
    expect(dialog().querySelectorAll(".inbox-entry.read")).toHaveLength(2);
    expect(badge()).toBeNull();
    expect((screen.getByRole("button", { name: "全部已读" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ["a refresh", "刷新", "translationInbox", "消息暂时无法更新，请稍后刷新。"],
    ["marking all read", "全部已读", "translationReadMessage", "全部已读未能保存，请重试。"],
    ["loading older messages", "加载更早消息", "translationInbox", "更早消息未能加载，请重试。"],
  ] as const)("says when %s fails", async (_, action, call, text) => {
    await showButton(inboxOf([message(1)], { next_cursor: 1 }));
    await openInbox();
    host[call].mockRejectedValueOnce(new Error("网络连接失败"));
    await click(screen.getByRole("button", { name: action }));
    expect(within(dialog()).getByRole("alert").textContent).toBe(text);
    expect(titles()).toEqual(["通知 1"]);
  });
});

describe("InboxButton account", () => {
  it("sends a signed-out reader to sign in", async () => {
    const { onSignIn } = await showButton(signedOutInbox);
    await openInbox();
    expect(within(dialog()).getByText("登录后查看系统消息")).toBeTruthy();
    await click(screen.getByRole("button", { name: "前往登录" }));
    expect(onSignIn).toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("empties the inbox at once on an account change and ignores answers asked before it", async () => {
    await showButton(inboxOf([message(1)], { unread_count: 3 }));
    await openInbox();
    const late = deferred<MessageInboxState>();
    host.translationInbox.mockReturnValueOnce(late.promise);
    await click(screen.getByRole("button", { name: "刷新" }));

    const fresh = deferred<MessageInboxState>();
    host.translationInbox.mockReturnValueOnce(fresh.promise);
    await act(async () => window.dispatchEvent(new Event(accountChangedEvent)));
    expect(badge()).toBeNull();
    expect(screen.queryByText("通知 1")).toBeNull();

    late.resolve(inboxOf([message(1)], { unread_count: 3 }));
    await settle();
    expect(badge()).toBeNull();

    fresh.resolve(signedOutInbox);
    await settle();
    expect(within(dialog()).getByText("登录后查看系统消息")).toBeTruthy();
  });

  it("drops an older page of the previous account", async () => {
    await showButton(inboxOf([message(1)], { next_cursor: 1 }));
    await openInbox();
    const older = deferred<MessageInboxState>();
    host.translationInbox.mockReturnValueOnce(older.promise);
    await click(screen.getByRole("button", { name: "加载更早消息" }));

    host.translationInbox.mockResolvedValueOnce(inboxOf([message(20)], { account_id: "u2" }));
    await act(async () => window.dispatchEvent(new Event(accountChangedEvent)));
    await settle();
    older.resolve(inboxOf([message(0)], { next_cursor: null }));
    await settle();
    expect(titles()).toEqual(["通知 20"]);
    expect((screen.getByRole("button", { name: "刷新" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("InboxButton refresh", () => {
  it("starts no refresh while one is under way, so a slow service's failure is shown", async () => {
    vi.useFakeTimers();
    await showButton(inboxOf([message(1)]));
    // From now on the host gives up on the service a little after the refresh timer comes round.
    host.translationInbox.mockImplementation(
      () => new Promise((_, reject) => setTimeout(() => reject(new Error("请求超时")), 30_050)),
    );
    await openInbox();
    await click(screen.getByRole("button", { name: "刷新" }));
    await act(async () => vi.advanceTimersByTimeAsync(30_100));

    expect(host.translationInbox).toHaveBeenCalledTimes(2);
    expect(within(dialog()).getByRole("alert").textContent).toBe("消息暂时无法更新，请稍后刷新。");
    expect(titles()).toEqual(["通知 1"]);
    await act(async () => vi.advanceTimersByTimeAsync(30_000));
    expect(host.translationInbox).toHaveBeenCalledTimes(3);
  });

  it("refreshes every 30 seconds until it is gone", async () => {
    vi.useFakeTimers();
    const { view } = await showButton(inboxOf([]));
    expect(host.translationInbox).toHaveBeenCalledTimes(1);
    host.translationInbox.mockResolvedValue(inboxOf([message(9)]));
    await act(async () => vi.advanceTimersByTimeAsync(30_000));
    expect(host.translationInbox).toHaveBeenCalledTimes(2);
    expect(host.translationInbox).toHaveBeenLastCalledWith(0);
    expect(badge()?.textContent).toBe("1");
    view.unmount();
    await act(async () => vi.advanceTimersByTimeAsync(90_000));
    expect(host.translationInbox).toHaveBeenCalledTimes(2);
  });
});
