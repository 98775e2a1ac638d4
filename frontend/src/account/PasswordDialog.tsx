import { KeyRound, Loader2 } from "lucide-react";
import { type FormEvent, useEffect, useRef, useState } from "react";

import { reader } from "../bridge/reader";
import { useLanguage } from "../i18n/LanguageContext";
import { ModalDialog } from "../ui/ModalDialog";
import { useNotify } from "../ui/toast";
import { passwordLengthProblem } from "./passwordRules";
import "./account.css";
import { CloseButton } from "../ui/CloseButton";

interface PasswordEntry {
  current: string;
  next: string;
  confirmation: string;
}

// The first reason why a password change cannot be sent.
export function passwordChangeProblem({ current, next, confirmation }: PasswordEntry): string | null {
  if (current === "") return "请输入当前密码";
  const length = passwordLengthProblem(next);
  if (length) return length;
  if (next === current) return "新密码不能与当前密码相同";
  if (next !== confirmation) return "两次输入的新密码不一致";
  return null;
}

export function PasswordDialog({ onClose }: { onClose: () => void }) {
  const { t, errorText } = useLanguage();
  const notify = useNotify();
  const [entry, setEntry] = useState<PasswordEntry>({ current: "", next: "", confirmation: "" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const currentField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    currentField.current?.focus();
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const problem = passwordChangeProblem(entry);
    if (problem) {
      setError(t(problem));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await reader.accountChangePassword(entry.current, entry.next);
      onClose();
      notify(t("密码已更新"));
    } catch (failure) {
      setError(errorText(failure, "密码修改失败，请重试"));
      setBusy(false);
    }
  };

  const field = (key: keyof PasswordEntry, label: string, autoComplete: string) => (
    <label className="account-field">
      <span>{t(label)}</span>
      <input
        ref={key === "current" ? currentField : undefined}
        type="password"
        autoComplete={autoComplete}
        value={entry[key]}
        onChange={(event) => setEntry({ ...entry, [key]: event.target.value })}
      />
    </label>
  );

  return (
    <ModalDialog open label={t("修改密码")} busy={busy} onClose={onClose} className="account-dialog">
      <CloseButton className="dialog-close" label={t("关闭修改密码窗口")} disabled={busy} onClick={onClose} />
      <form className="account-form" noValidate onSubmit={(event) => void submit(event)}>
        <header className="account-form-head">
          <span className="account-form-icon">
            <KeyRound size={20} aria-hidden />
          </span>
          <h2>{t("修改密码")}</h2>
          <p className="muted">{t("修改后当前设备保持登录，其他设备需要重新登录。")}</p>
        </header>
        {field("current", "当前密码", "current-password")}
        {field("next", "新密码", "new-password")}
        {field("confirmation", "确认新密码", "new-password")}
        {error !== null && (
          <p className="account-error" role="alert">
            {error}
          </p>
        )}
        <button type="submit" className="primary-button account-submit" disabled={busy}>
          {busy && <Loader2 size={16} className="spin" aria-hidden />}
          {t("保存新密码")}
        </button>
      </form>
    </ModalDialog>
  );
}
