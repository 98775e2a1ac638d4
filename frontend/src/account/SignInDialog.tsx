import { Loader2, UserRound } from "lucide-react";
import { type FormEvent, type JSX, useEffect, useRef, useState } from "react";

import { reader } from "../bridge/reader";
import type { Account } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { supportAddress } from "../lib/supportAddress";
import { AgreementDialog } from "../ui/AgreementDialog";
import { MailLink } from "../ui/MailLink";
import { ModalDialog } from "../ui/ModalDialog";
import { passwordLengthProblem } from "./passwordRules";
import "./account.css";
import { CloseButton } from "../ui/CloseButton";

export interface SignInDialogProps {
  register?: boolean;
  context?: string;
  onClose: () => void;
  onSignedIn: (account: Account) => void;
}

const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

interface Entry {
  email: string;
  password: string;
  registering: boolean;
  consent: boolean;
}

// The first reason, in the service's order of checks, why a sign-in would be refused anyway.
export function signInProblem({ email, password, registering, consent }: Entry): string | null {
  if (!emailPattern.test(email.trim())) return "请输入有效的邮箱地址";
  if (password === "") return "请输入密码";
  const length = passwordLengthProblem(password);
  if (length) return length;
  if (registering && !consent) return "请先阅读并同意服务条款和隐私政策";
  return null;
}

export function SignInDialog({ register = false, context, onClose, onSignedIn }: SignInDialogProps): JSX.Element {
  const { t, rich, errorText } = useLanguage();
  const [registering, setRegistering] = useState(register);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [consent, setConsent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [agreement, setAgreement] = useState<"terms" | "privacy" | null>(null);
  const emailField = useRef<HTMLInputElement>(null);
  const heading = registering ? "注册账号" : "登录账号";

  // Runs after the dialog has opened and focused its first control, the close button.
  useEffect(() => {
    emailField.current?.focus();
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const problem = signInProblem({ email, password, registering, consent });
    if (problem) {
      setError(t(problem));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const answer = await reader.accountLogin(
        registering ? "register" : "login",
        email.trim(),
        password,
        registering && consent,
      );
      if (!answer.account) {
        setError(t("账号登录未完成，请重试。"));
        setBusy(false);
        return;
      }
      // Stays busy: the caller closes the dialog.
      onSignedIn(answer.account);
    } catch (failure) {
      setError(errorText(failure, "账号操作未完成"));
      setBusy(false);
    }
  };

  const switchMode = () => {
    setRegistering(!registering);
    setConsent(false);
    setError(null);
  };

  const agreementLink = (kind: "terms" | "privacy", text: string) => (
    <button key={kind} type="button" className="link-button" onClick={() => setAgreement(kind)}>
      {t(text)}
    </button>
  );

  return (
    <>
      <ModalDialog open label={t(heading)} busy={busy} onClose={onClose} className="account-dialog">
        <CloseButton className="dialog-close" label={t("关闭账号窗口")} disabled={busy} onClick={onClose} />
        <form className="account-form" noValidate onSubmit={(event) => void submit(event)}>
          <header className="account-form-head">
            <span className="account-form-icon">
              <UserRound size={20} aria-hidden />
            </span>
            <h2>{t(heading)}</h2>
            <p className="muted">{context ?? t("登录后管理积分、订单与站内消息。")}</p>
          </header>
          <label className="account-field">
            <span>{t("邮箱")}</span>
            <input
              ref={emailField}
              type="email"
              inputMode="email"
              name="email"
              autoComplete="username email"
              value={email}
              onChange={(event) => setEmail(event.target.value)}
            />
          </label>
          <label className="account-field">
            <span>{t("密码")}</span>
            <input
              type="password"
              name="password"
              minLength={8}
              autoComplete={registering ? "new-password" : "current-password"}
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
          </label>
          {registering ? (
            <div className="account-consent">
              <input
                id="account-consent"
                type="checkbox"
                aria-label={t("同意服务条款和隐私政策")}
                checked={consent}
                disabled={busy}
                onChange={(event) => setConsent(event.target.checked)}
              />
              <span>
                {rich(
                  "我已阅读并同意 {0}和 {1}",
                  agreementLink("terms", "《服务条款》"),
                  agreementLink("privacy", "《隐私政策》"),
                )}
              </span>
            </div>
          ) : (
            <p className="account-note muted">
              {rich(
                "忘记密码？请用注册邮箱发信至 {0} 联系管理员协助处理。",
                <MailLink key="mail" className="link-button" onFailure={(failure) => setError(errorText(failure, "操作未完成"))}>
                  {supportAddress}
                </MailLink>,
              )}
            </p>
          )}
          {error !== null && (
            <p className="account-error" role="alert">
              {error}
            </p>
          )}
          <button
            type="submit"
            className="primary-button account-submit"
            disabled={busy || (registering && !consent)}
          >
            {busy && <Loader2 size={16} className="spin" aria-hidden />}
            {t(registering ? "注册并登录" : "登录")}
          </button>
          <button type="button" className="link-button account-switch" disabled={busy} onClick={switchMode}>
            {t(registering ? "已有账号，去登录" : "没有账号，立即注册")}
          </button>
        </form>
      </ModalDialog>
      {agreement && <AgreementDialog initial={agreement} onClose={() => setAgreement(null)} />}
    </>
  );
}
