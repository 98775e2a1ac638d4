import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Account, TranslationState } from "../bridge/types";
import { stubModalDialogs } from "../ui/modalTesting";
import { TranslationPanel, type TranslationPanelProps } from "./TranslationPanel";
import { deferred } from "../lib/deferredTesting";
import { account, renderScreen, stateOf, summary, task, work } from "./translationTesting";

const { host } = vi.hoisted(() => ({
  host: {
    translationStatus: vi.fn(),
    translationSubmit: vi.fn(),
    translationRetry: vi.fn(),
    translationDownload: vi.fn(),
    translationContinue: vi.fn(),
  },
}));
vi.mock("../bridge/reader", () => ({ reader: host }));

// The sign-in dialog has its own tests; here it only reports success or closing.
vi.mock("../account/SignInDialog", () => ({
  SignInDialog: (props: { register?: boolean; onClose: () => void; onSignedIn: (account: Account) => void }) => (
    <div role="dialog" aria-label={props.register ? "register" : "login"}>
      <button type="button" onClick={() => props.onSignedIn({ id: "u1", email: "reader@example.com", balance: 50 })}>
        finish sign-in
      </button>
    </div>
  ),
}));

stubModalDialogs();

beforeEach(() => {
  vi.useFakeTimers();
  for (const call of Object.values(host)) call.mockReset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const points = "INSUFFICIENT_POINTS";
const finished = task(7, { status: "succeeded", completed_pages: 12, can_download: true });
const paused = task(3, { status: "queued", pause_reason: points, completed_pages: 4, can_download: true });

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const nextPoll = () => act(() => vi.advanceTimersByTimeAsync(2500));
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const toast = () => screen.queryByRole("status")?.textContent ?? null;
const statusLine = () => within(screen.getByRole("group", { name: "本书翻译进度" })).getByRole("strong");

function show(props: TranslationPanelProps) {
  return renderScreen(<TranslationPanel {...props} />);
}

describe("work panel", () => {
  it("keeps submit disabled for the same languages, and holds the account and tasks a submission answer lacks", async () => {
    host.translationSubmit.mockResolvedValue(stateOf([], { account: null, pending: true, uploading: true }));
    show({ work, initial: stateOf([task(1, { book_id: "other" })]) });

    fireEvent.change(screen.getByRole("combobox", { name: "目标语言" }), { target: { value: "ja" } });
    expect(button("提交翻译任务").disabled).toBe(true);
    fireEvent.change(screen.getByRole("combobox", { name: "目标语言" }), { target: { value: "en" } });
    fireEvent.click(button("提交翻译任务"));
    await settle();

    expect(host.translationSubmit).toHaveBeenCalledWith("w1", "ja", "en");
    expect(screen.queryByText("登录账号")).toBeNull();
    expect(statusLine().textContent).toBe("正在上传…");
    expect(button("后台上传中").disabled).toBe(true);
    expect((screen.getByRole("combobox", { name: "源语言" }) as HTMLSelectElement).disabled).toBe(true);
    expect(screen.getByText("正在后台上传作品，可关闭本窗口；完成后会出现在翻译进度里。")).toBeTruthy();
    expect(toast()).toBe("已开始后台上传，可关闭窗口");
  });

  it("drops a poll that was sent before an action and answers after it", async () => {
    const stale = deferred<TranslationState>();
    host.translationStatus.mockReturnValueOnce(stale.promise);
    host.translationContinue.mockResolvedValue(stateOf([{ ...paused, status: "running", pause_reason: null }]));
    show({ work, initial: stateOf([paused]) });

    await nextPoll();
    await nextPoll();
    // The first poll has not answered, so no second one went out.
    expect(host.translationStatus).toHaveBeenCalledTimes(1);

    fireEvent.click(button("继续翻译"));
    await settle();
    stale.resolve(stateOf([paused]));
    await settle();

    expect(host.translationContinue).toHaveBeenCalledWith(3);
    expect(statusLine().textContent).toBe("部分完成");
    expect(toast()).toBe("已请求继续翻译剩余页");
  });

  it("fetches a finished translation once and quietly, and not again in a new panel", async () => {
    const applied = vi.fn();
    const book = summary({ title: "译本" });
    host.translationDownload.mockResolvedValue({ state: stateOf([finished]), book });
    host.translationStatus.mockResolvedValue(stateOf([finished]));
    const first = show({ work, initial: stateOf([finished]), onApplied: applied });
    await settle();

    expect(host.translationDownload).toHaveBeenCalledWith(7);
    expect(applied).toHaveBeenCalledWith(book);
    expect(statusLine().textContent).toBe("已完成");
    expect(toast()).toBeNull();

    await nextPoll();
    await nextPoll();
    expect(host.translationDownload).toHaveBeenCalledTimes(1);

    // The host keeps offering the task; the translation is in the library for the page's life.
    first.unmount();
    show({ work, initial: stateOf([finished]), onApplied: applied });
    await settle();
    expect(host.translationDownload).toHaveBeenCalledTimes(1);
    expect(statusLine().textContent).toBe("已完成");

    // Another work's task of the same number is its own.
    const other = { id: "w2", title: "另一本", total: 3 };
    cleanup();
    show({ work: other, initial: stateOf([{ ...finished, book_id: other.id }]), onApplied: applied });
    await settle();
    expect(host.translationDownload).toHaveBeenCalledTimes(2);
  });

  it("shows a failed automatic fetch until it is retried", async () => {
    // A finished translation is fetched once in the page's life, so this task is one of its own.
    const unlucky = { ...finished, id: 17 };
    host.translationDownload.mockRejectedValue(new Error("任务结果与作品不匹配。"));
    host.translationStatus.mockResolvedValue(stateOf([unlucky]));
    show({ work, initial: stateOf([unlucky]) });
    await settle();

    expect(statusLine().textContent).toBe("译文同步失败");
    expect(screen.getByRole("alert").textContent).toContain("任务结果与作品不匹配。");
    // The state is refreshed once after the failure, and the fetch is not repeated on its own.
    expect(host.translationStatus).toHaveBeenCalledTimes(1);
    await nextPoll();
    expect(host.translationDownload).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("alert").textContent).toContain("译文同步失败，请重试。");

    fireEvent.click(button("重试同步"));
    await settle();
    expect(host.translationDownload).toHaveBeenCalledTimes(2);
  });

  it("shows an action's failure, not the error of the state refreshed after it", async () => {
    host.translationContinue.mockRejectedValue(new Error("请先登录账号。"));
    host.translationStatus.mockResolvedValue(stateOf([paused], { error: "上传中断" }));
    show({ work, initial: stateOf([paused]) });

    fireEvent.click(button("继续翻译"));
    await settle();

    expect(screen.getByRole("alert").textContent).toBe("请先登录账号。");
    expect(host.translationStatus).toHaveBeenCalledTimes(1);
  });

  it("opens the privacy text from the data-handling link", () => {
    // jsdom has no scrolling, which the agreement dialog asks for.
    Element.prototype.scrollTo ??= () => {};
    show({ work, initial: stateOf([]) });
    fireEvent.click(button("查看数据处理说明"));
    expect(screen.getByRole("dialog", { name: "隐私政策" })).toBeTruthy();
  });

  it("uses the translated pages of a paused task with the partial toast", async () => {
    host.translationDownload.mockResolvedValue({ state: stateOf([paused]), book: summary() });
    show({ work, initial: stateOf([paused]) });

    expect(screen.getByRole("group", { name: "本书翻译进度" }).textContent).toContain("4 / 12 页");
    fireEvent.click(button("使用已译部分"));
    await settle();

    expect(host.translationDownload).toHaveBeenCalledWith(3);
    expect(toast()).toBe("已保存已完成页的译文");
  });
});

describe("polling", () => {
  it("keeps polling an account while its polls fail, waiting longer after each, and shows why", async () => {
    const running = task(1, { completed_pages: 2 });
    const offline = "暂时无法连接翻译服务，请检查网络后重试。";
    host.translationStatus
      .mockRejectedValueOnce(new Error(offline))
      .mockResolvedValueOnce(stateOf([running], { error: "服务错误 503" }))
      .mockResolvedValueOnce(stateOf([running], { error: "服务错误 503" }))
      .mockResolvedValue(stateOf([{ ...running, completed_pages: 3 }]));
    show({ work, initial: stateOf([running]) });
    const polls = () => host.translationStatus.mock.calls.length;
    const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

    await wait(2500);
    expect(polls()).toBe(1);
    expect(screen.getByRole("alert").textContent).toBe(offline);
    expect(screen.queryByText("登录账号")).toBeNull();
    expect(statusLine().textContent).toBe("部分完成");

    // Each failure doubles the wait: 5, 10 and 20 seconds.
    for (const [delay, error] of [
      [5000, "服务错误 503"],
      [10_000, "服务错误 503"],
    ] as const) {
      const before = polls();
      await wait(delay - 1);
      expect(polls()).toBe(before);
      await wait(1);
      expect(polls()).toBe(before + 1);
      expect(screen.getByRole("alert").textContent).toBe(error);
    }
    await wait(19_999);
    expect(polls()).toBe(3);
    await wait(1);
    expect(polls()).toBe(4);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("group", { name: "本书翻译进度" }).textContent).toContain("3 / 12 页");

    // An answer without an error brings the usual interval back.
    await nextPoll();
    expect(polls()).toBe(5);
  });
});

describe("paused for points with no balance", () => {
  it.each([
    ["work panel", { work }, "请先充值再续译"],
    ["history", {}, "请先充值"],
  ])("offers no working continue in the %s", (_, props, label) => {
    show({ ...props, initial: stateOf([paused], { account: { ...account, balance: 0 } }) });
    expect(button(label).disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "继续翻译" })).toBeNull();
  });
});

describe("upload awaiting confirmation", () => {
  it("retries the last submission", async () => {
    const earlier = task(8, { status: "failed" });
    host.translationRetry.mockResolvedValue(stateOf([task(9), earlier]));
    show({ work, initial: stateOf([earlier], { pending: true }) });

    expect(screen.getByText("上次提交尚待确认。")).toBeTruthy();
    expect(button("提交翻译任务").disabled).toBe(true);
    fireEvent.click(button("重试上次提交"));
    await settle();

    expect(host.translationRetry).toHaveBeenCalled();
    expect(screen.queryByText("上次提交尚待确认。")).toBeNull();
    expect(toast()).toBe("提交已确认");
  });
});

describe("history", () => {
  it("pages nine tasks by eight", () => {
    const tasks = Array.from({ length: 9 }, (_, index) => task(index + 1, { title: `任务 ${index + 1}` }));
    show({ initial: stateOf(tasks) });

    expect(screen.getByRole("heading", { name: "翻译记录 9 项" })).toBeTruthy();
    expect(screen.getByText("第 1 / 2 页")).toBeTruthy();
    expect(screen.getAllByRole("listitem")).toHaveLength(8);
    expect(button("上一页").disabled).toBe(true);

    fireEvent.click(button("下一页"));
    expect(screen.getByText("第 2 / 2 页")).toBeTruthy();
    expect(screen.getAllByRole("listitem").map((row) => within(row).getByRole("strong").textContent)).toEqual([
      "任务 9",
    ]);
    expect(button("下一页").disabled).toBe(true);
    expect(button("上一页").disabled).toBe(false);
  });

  it("describes each task by its languages, error, pause and charges", () => {
    show({
      initial: stateOf([
        task(1, {
          source_language: "en",
          target_language: "ko",
          error: "此任务未关联当前设备的书库作品。",
          pause_reason: "REVIEW",
          completed_pages: 3,
          charged_points: 30,
        }),
        paused,
      ]),
    });
    const [other, points] = screen.getAllByRole("listitem") as [HTMLElement, HTMLElement];

    for (const text of ["英语 → ko · 12 页", "此任务未关联当前设备的书库作品。", "等待处理：REVIEW", "翻译中", "完成 3/12 · 消耗 30 积分"]) {
      expect(within(other).getByText(text)).toBeTruthy();
    }
    expect(within(points).getByText("部分完成，积分不足；充值后可续译")).toBeTruthy();
    expect(within(points).getByText("部分完成")).toBeTruthy();
    expect(screen.getByText("在作品阅读页发起翻译，完成后可直接点击页面区域查看译文。")).toBeTruthy();
  });

  it.each([
    ["a finished task", finished, "取得译文", "译文已保存到本机"],
    ["a task stopped part way", task(5, { status: "failed", completed_pages: 2, can_download: true }), "使用已译部分", "已保存已完成页的译文"],
  ])("fetches %s with its own toast and no reader to reload", async (_, row, action, message) => {
    host.translationDownload.mockResolvedValue({ state: stateOf([row]), book: summary() });
    show({ initial: stateOf([row]) });

    fireEvent.click(button(action));
    await settle();

    expect(host.translationDownload).toHaveBeenCalledWith(row.id);
    expect(toast()).toBe(message);
  });

  it("marks a fetched finished task as saved", async () => {
    host.translationDownload.mockResolvedValue({ state: stateOf([finished]), book: summary() });
    show({ initial: stateOf([finished]) });

    fireEvent.click(button("取得译文"));
    await settle();

    expect(screen.getByText("译文已保存")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "取得译文" })).toBeNull();
  });
});

describe("signed out", () => {
  it("signs in, refreshes, starts polling and announces each account", async () => {
    const announced = vi.fn();
    window.addEventListener("reader-account-changed", announced);
    host.translationStatus.mockResolvedValueOnce(stateOf([], { account: null })).mockResolvedValue(stateOf([]));
    show({});
    expect(screen.getByText("正在连接翻译服务…")).toBeTruthy();
    await settle();

    expect(screen.getByRole("heading", { name: "登录账号" })).toBeTruthy();
    expect(announced).toHaveBeenCalledTimes(1);
    await nextPoll();
    expect(host.translationStatus).toHaveBeenCalledTimes(1);

    fireEvent.click(button("没有账号，立即注册"));
    fireEvent.click(within(screen.getByRole("dialog", { name: "register" })).getByRole("button"));
    await settle();

    expect(screen.queryByRole("dialog", { name: "register" })).toBeNull();
    expect(screen.getByRole("heading", { name: "翻译记录 0 项" })).toBeTruthy();
    expect(announced).toHaveBeenCalledTimes(2);
    await nextPoll();
    expect(host.translationStatus).toHaveBeenCalledTimes(3);
    window.removeEventListener("reader-account-changed", announced);
  });

  it("shows why the service could not be asked at start", async () => {
    host.translationStatus.mockRejectedValue(new Error("无法连接翻译服务"));
    show({});
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("无法连接翻译服务");
  });
});
