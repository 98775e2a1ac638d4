import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { stubModalDialogs } from "../ui/modalTesting";
import { renderScreen } from "./accountTesting";
import { PasswordDialog, passwordChangeProblem } from "./PasswordDialog";

const { host } = vi.hoisted(() => ({ host: { accountChangePassword: vi.fn() } }));
vi.mock("../bridge/reader", () => ({ reader: host }));

stubModalDialogs();
beforeEach(() => host.accountChangePassword.mockReset());
afterEach(cleanup);

const type = (name: string, value: string) =>
  fireEvent.change(screen.getByLabelText(name), { target: { value } });

function fill(current: string, next: string, confirmation = next) {
  type("当前密码", current);
  type("新密码", next);
  type("确认新密码", confirmation);
  fireEvent.click(screen.getByRole("button", { name: "保存新密码" }));
}

describe("checks before sending", () => {
  it.each([
    ["no current password", { current: "" }, "请输入当前密码"],
    ["a short new one", { next: "1234567", confirmation: "1234567" }, "密码至少需要 8 位字符"],
    ["a long new one", { next: "x".repeat(129), confirmation: "x".repeat(129) }, "密码不能超过 128 位字符"],
    ["the same as now", { next: "old-secret", confirmation: "old-secret" }, "新密码不能与当前密码相同"],
    ["a different confirmation", { confirmation: "new-secreT" }, "两次输入的新密码不一致"],
    ["a valid change", {}, null],
  ])("%s gives %j", (_, changes, problem) => {
    const entry = { current: "old-secret", next: "new-secret", confirmation: "new-secret", ...changes };
    expect(passwordChangeProblem(entry)).toBe(problem);
  });
});

describe("PasswordDialog", () => {
  it("changes the password, closes and tells so", async () => {
    host.accountChangePassword.mockResolvedValue({ ok: true });
    const onClose = vi.fn();
    renderScreen(<PasswordDialog onClose={onClose} />);

    expect(document.activeElement).toBe(screen.getByLabelText("当前密码"));
    fill("old-secret", " new secret ");
    await vi.waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(host.accountChangePassword).toHaveBeenCalledWith("old-secret", " new secret ");
    expect(screen.getByRole("status").textContent).toBe("密码已更新");
  });

  it("shows a failure and lets the user try again", async () => {
    host.accountChangePassword.mockRejectedValueOnce(new Error("当前密码错误")).mockRejectedValueOnce(new Error(""));
    renderScreen(<PasswordDialog onClose={() => {}} />);

    fill("wrong-secret", "new-secret", "other");
    expect(screen.getByRole("alert").textContent).toBe("两次输入的新密码不一致");
    fill("wrong-secret", "new-secret");
    expect((await screen.findByRole("alert")).textContent).toBe("当前密码错误");
    fireEvent.click(screen.getByRole("button", { name: "保存新密码" }));
    expect(await screen.findByText("密码修改失败，请重试")).toBeTruthy();
    expect(host.accountChangePassword).toHaveBeenCalledTimes(2);
  });
});
