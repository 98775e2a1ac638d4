import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Account, TranslationState } from "../bridge/types";
import { stubModalDialogs } from "../ui/modalTesting";
import { TranslationTaskDialog } from "./TranslationTaskDialog";
import { deferred } from "../lib/deferredTesting";
import { renderScreen, stateOf, summary, task, work } from "./translationTesting";

const { host } = vi.hoisted(() => ({
  host: { translationStatus: vi.fn(), translationDownload: vi.fn() },
}));
vi.mock("../bridge/reader", () => ({ reader: host }));

// The sign-in dialog has its own tests; here it shows its context line and reports success or closing.
vi.mock("../account/SignInDialog", () => ({
  SignInDialog: (props: { context?: string; onClose: () => void; onSignedIn: (account: Account) => void }) => (
    <div role="dialog" aria-label="sign-in">
      <p>{props.context}</p>
      <button type="button" onClick={() => props.onSignedIn({ id: "u1", email: "reader@example.com", balance: 50 })}>
        finish sign-in
      </button>
      <button type="button" onClick={props.onClose}>
        close sign-in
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

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const signedOut = stateOf([], { account: null });

function open() {
  const handlers = { onApplied: vi.fn(), onClose: vi.fn() };
  renderScreen(<TranslationTaskDialog work={work} {...handlers} />);
  return handlers;
}

describe("translation dialog", () => {
  it("shows nothing until the status answers, then the work's panel from that status", async () => {
    const status = deferred<TranslationState>();
    host.translationStatus.mockReturnValueOnce(status.promise);
    const { onClose } = open();
    expect(document.body.textContent).toBe("");

    status.resolve(stateOf([task(1, { status: "queued" })]));
    await settle();

    const dialog = screen.getByRole("dialog", { name: "翻译作品" });
    expect(within(dialog).getByRole("heading", { name: work.title })).toBeTruthy();
    expect(within(dialog).getByText("排队中")).toBeTruthy();
    // The panel took the dialog's status rather than asking again.
    expect(host.translationStatus).toHaveBeenCalledTimes(1);

    fireEvent.click(within(dialog).getByRole("button", { name: "关闭作品翻译" }));
    expect(onClose).toHaveBeenCalled();
  });

  it.each([
    ["signed out", () => host.translationStatus.mockResolvedValueOnce(signedOut)],
    ["failing", () => host.translationStatus.mockRejectedValueOnce(new Error("offline"))],
  ])("asks for a sign-in when the status is %s, then continues with the panel", async (_, first) => {
    first();
    host.translationStatus.mockResolvedValue(stateOf([]));
    open();
    await settle();

    const signIn = screen.getByRole("dialog", { name: "sign-in" });
    expect(within(signIn).getByText(`登录后继续翻译《${work.title}》。`)).toBeTruthy();
    fireEvent.click(within(signIn).getByRole("button", { name: "finish sign-in" }));
    await settle();

    expect(host.translationStatus).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("dialog", { name: "sign-in" })).toBeNull();
    expect(within(screen.getByRole("dialog", { name: "翻译作品" })).getByText("未开始")).toBeTruthy();
  });

  it("closes entirely when the sign-in dialog is closed", async () => {
    host.translationStatus.mockResolvedValue(signedOut);
    const { onClose } = open();
    await settle();

    fireEvent.click(screen.getByRole("button", { name: "close sign-in" }));
    expect(onClose).toHaveBeenCalled();
  });

  it("reports the saved translation of a finished task to the reader", async () => {
    const finished = task(7, { status: "succeeded", completed_pages: 12, can_download: true });
    const book = summary({ title: "译本" });
    host.translationStatus.mockResolvedValue(stateOf([finished]));
    host.translationDownload.mockResolvedValue({ state: stateOf([finished]), book });
    const { onApplied } = open();
    await settle();

    expect(onApplied).toHaveBeenCalledWith(book);
  });
});
