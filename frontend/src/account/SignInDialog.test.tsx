import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { followsLink } from "../ui/linkTesting";
import { stubModalDialogs } from "../ui/modalTesting";
import { account, renderScreen } from "./accountTesting";
import { SignInDialog, signInProblem } from "./SignInDialog";

const { host, shell } = vi.hoisted(() => ({
  host: { accountLogin: vi.fn(), openMailto: vi.fn() },
  shell: { kind: "desktop" },
}));
vi.mock("../bridge/reader", () => ({ reader: host }));
vi.mock("../bridge/host", async (original) => ({
  ...(await original<object>()),
  get shellKind() {
    return shell.kind;
  },
}));

stubModalDialogs();
// jsdom has no scrolling; the agreement dialog scrolls to its top.
const { scrollTo } = Element.prototype;
beforeAll(() => {
  Element.prototype.scrollTo = () => {};
});
afterAll(() => {
  Element.prototype.scrollTo = scrollTo;
});
beforeEach(() => {
  for (const call of Object.values(host)) call.mockReset();
});
afterEach(cleanup);

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const type = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });

describe("checks before sending", () => {
  const valid = { email: "a@b.co", password: "12345678", registering: false, consent: false };
  it.each([
    ["empty address", { email: "" }, "请输入有效的邮箱地址"],
    ["no dot after the at sign", { email: "reader@example" }, "请输入有效的邮箱地址"],
    ["a blank inside the address", { email: "re ader@example.com" }, "请输入有效的邮箱地址"],
    ["blanks around the address", { email: "  a@b.co  " }, null],
    ["the address checked first", { email: "bad", password: "" }, "请输入有效的邮箱地址"],
    ["empty password", { password: "" }, "请输入密码"],
    ["7 characters", { password: "1234567" }, "密码至少需要 8 位字符"],
    ["128 characters", { password: "x".repeat(128) }, null],
    ["129 characters", { password: "x".repeat(129) }, "密码不能超过 128 位字符"],
    ["4 emoji, 8 code units", { password: "😀😀😀😀" }, null],
    ["registration without consent", { registering: true }, "请先阅读并同意服务条款和隐私政策"],
    ["length before consent", { registering: true, password: "short" }, "密码至少需要 8 位字符"],
    ["registration with consent", { registering: true, consent: true }, null],
  ])("%s gives %j", (_, changes, problem) => {
    expect(signInProblem({ ...valid, ...changes })).toBe(problem);
  });
});

describe("SignInDialog", () => {
  it("sends the trimmed address and the password as typed, and hands over the account", async () => {
    host.accountLogin.mockResolvedValue({ account });
    const onSignedIn = vi.fn();
    renderScreen(<SignInDialog onClose={() => {}} onSignedIn={onSignedIn} />);

    expect(document.activeElement).toBe(field("邮箱"));
    expect(field("密码").autocomplete).toBe("current-password");
    type("邮箱", "  reader@example.com ");
    type("密码", "  secret12");
    fireEvent.click(button("登录"));

    await vi.waitFor(() => expect(onSignedIn).toHaveBeenCalledWith(account));
    expect(host.accountLogin).toHaveBeenCalledWith("login", "reader@example.com", "  secret12", false);
    // It stays busy until the caller closes it.
    expect(button("关闭账号窗口").disabled).toBe(true);
  });

  it("refuses a password over 128 characters instead of cutting it", async () => {
    renderScreen(<SignInDialog register onClose={() => {}} onSignedIn={() => {}} />);
    type("邮箱", "reader@example.com");
    // Typed as a person does: a browser stops taking characters at the field's length limit.
    const typed = "p".repeat(129);
    const limit = field("密码").maxLength;
    type("密码", limit >= 0 ? typed.slice(0, limit) : typed);
    fireEvent.click(screen.getByRole("checkbox", { name: "同意服务条款和隐私政策" }));
    fireEvent.click(button("注册并登录"));

    expect(screen.getByRole("alert").textContent).toBe("密码不能超过 128 位字符");
    expect(host.accountLogin).not.toHaveBeenCalled();
  });

  it("registers only with the consent box ticked, and sends the consent", async () => {
    host.accountLogin.mockResolvedValue({ account });
    renderScreen(<SignInDialog register onClose={() => {}} onSignedIn={() => {}} />);

    expect(screen.getByRole("heading").textContent).toBe("注册账号");
    expect(field("密码").autocomplete).toBe("new-password");
    type("邮箱", "reader@example.com");
    type("密码", "secret123");
    expect(button("注册并登录").disabled).toBe(true);
    fireEvent.click(screen.getByRole("checkbox", { name: "同意服务条款和隐私政策" }));
    fireEvent.click(button("注册并登录"));

    await vi.waitFor(() => expect(host.accountLogin).toHaveBeenCalledWith("register", "reader@example.com", "secret123", true));
  });

  it("shows the first problem, then the host's refusal, and switching modes clears it", async () => {
    host.accountLogin.mockRejectedValueOnce(new Error("请先登录上次提交使用的账号，确认提交后再切换。"));
    host.accountLogin.mockResolvedValueOnce({ account: null });
    renderScreen(<SignInDialog onClose={() => {}} onSignedIn={() => {}} />);

    type("邮箱", "reader@example");
    fireEvent.click(button("登录"));
    expect(screen.getByRole("alert").textContent).toBe("请输入有效的邮箱地址");
    expect(host.accountLogin).not.toHaveBeenCalled();

    type("邮箱", "reader@example.com");
    type("密码", "secret123");
    fireEvent.click(button("登录"));
    expect(await screen.findByText("请先登录上次提交使用的账号，确认提交后再切换。")).toBeTruthy();
    fireEvent.click(button("登录"));
    expect(await screen.findByText("账号登录未完成，请重试。")).toBeTruthy();

    fireEvent.click(button("没有账号，立即注册"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "已有账号，去登录" })).toBeTruthy();
  });

  it("writes to support and opens the agreements from the consent line", async () => {
    shell.kind = "desktop";
    host.openMailto.mockRejectedValue(new Error(""));
    renderScreen(<SignInDialog onClose={() => {}} onSignedIn={() => {}} context="登录后继续翻译《海边》。" />, "en");

    expect(screen.getByText("登录后继续翻译《海边》。")).toBeTruthy();
    expect(followsLink(screen.getByRole("link", { name: "support@vellora.app" }))).toBe(false);
    expect(host.openMailto).toHaveBeenCalledWith("support@vellora.app");
    expect((await screen.findByRole("alert")).textContent).toBe("The action couldn't be completed");

    fireEvent.click(screen.getByRole("button", { name: "No account? Sign up now" }));
    fireEvent.click(screen.getByRole("button", { name: "Privacy Policy" }));
    expect(screen.getByRole("dialog", { name: "Privacy Policy" })).toBeTruthy();
  });

  it("leaves the support address's mail link to the browser in browser mode", async () => {
    shell.kind = "browser";
    renderScreen(<SignInDialog onClose={() => {}} onSignedIn={() => {}} />);
    const mail = screen.getByRole("link", { name: "support@vellora.app" });
    expect(mail.getAttribute("href")).toBe("mailto:support@vellora.app");
    expect(followsLink(mail)).toBe(true);
    await Promise.resolve();
    expect(host.openMailto).not.toHaveBeenCalled();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
