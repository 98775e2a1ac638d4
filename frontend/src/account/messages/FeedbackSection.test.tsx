import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Account, AccountSessionState } from "../../bridge/types";
import { supportAddress } from "../../lib/supportAddress";
import { stubModalDialogs } from "../../ui/modalTesting";
import { FeedbackSection } from "./FeedbackSection";
import { deferred } from "../../lib/deferredTesting";
import { renderScreen, settle } from "./messagesTesting";

const { host } = vi.hoisted(() => ({
  host: { accountMe: vi.fn(), supportTickets: vi.fn(), orders: vi.fn() },
}));
vi.mock("../../bridge/reader", () => ({ reader: host }));

// The sign-in dialog has its own tests; here only what the section hands it matters.
vi.mock("../SignInDialog", () => ({
  SignInDialog: (props: { register?: boolean; context?: string; onSignedIn: (account: Account) => void }) => (
    <div role="dialog" aria-label="sign-in" data-register={String(props.register)}>
      <p>{props.context}</p>
      <button type="button" onClick={() => props.onSignedIn({ id: "u1", email: "a@b.cn", balance: 0 })}>
        signed in
      </button>
    </div>
  ),
}));

stubModalDialogs();

const account: Account = { id: "u1", email: "reader@example.com", balance: 10 };
const session = (signedIn: Account | null): AccountSessionState => ({
  account: signedIn,
  pending: false,
  uploading: false,
});

async function pressFeedback() {
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "提意见" })));
  await settle();
}

beforeEach(() => {
  host.supportTickets.mockResolvedValue([]);
  renderScreen(<FeedbackSection />);
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe("FeedbackSection", () => {
  it("opens the feedback dialog, without orders, for a signed-in reader", async () => {
    host.accountMe.mockResolvedValue(session(account));
    await pressFeedback();
    expect(screen.getByRole("dialog", { name: "意见反馈" })).toBeTruthy();
    expect(host.orders).not.toHaveBeenCalled();
  });

  it("asks a signed-out reader to register first and then opens the feedback dialog", async () => {
    host.accountMe.mockResolvedValue(session(null));
    await pressFeedback();
    const signIn = screen.getByRole("dialog", { name: "sign-in" });
    expect(signIn.dataset.register).toBe("true");
    expect(within(signIn).getByText(`注册账号后即可提交意见，并通过站内消息接收回复。也可发邮件至 ${supportAddress}。已有账号可以直接登录。`)).toBeTruthy();
    await act(async () => fireEvent.click(within(signIn).getByRole("button", { name: "signed in" })));
    await settle();
    expect(screen.queryByRole("dialog", { name: "sign-in" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "意见反馈" })).toBeTruthy();
  });

  it("says when the account cannot be checked, and clears that on the next try", async () => {
    host.accountMe.mockRejectedValueOnce(new Error("网络连接失败"));
    await pressFeedback();
    expect(screen.getByRole("alert").textContent).toBe("暂时无法连接服务，请稍后重试。");
    expect(screen.queryByRole("dialog")).toBeNull();

    const check = deferred<AccountSessionState>();
    host.accountMe.mockReturnValue(check.promise);
    await pressFeedback();
    expect(screen.queryByRole("alert")).toBeNull();
    await pressFeedback();
    expect(host.accountMe).toHaveBeenCalledTimes(2);
    check.resolve(session(account));
    await settle();
    expect(screen.getByRole("dialog", { name: "意见反馈" })).toBeTruthy();
  });
});
