import { Loader2, MessageSquareText } from "lucide-react";
import { type JSX, useEffect, useRef, useState } from "react";

import { reader } from "../../bridge/reader";
import { useLanguage } from "../../i18n/LanguageContext";
import { supportAddress } from "../../lib/supportAddress";
import { announceAccountChange } from "../accountChanged";
import { SignInDialog } from "../SignInDialog";
import { ErrorLine, type ShownError } from "./ErrorLine";
import { SupportDialog } from "./SupportDialog";
import "./messages.css";

type Shown = "none" | "sign-in" | "feedback";

// The reading settings' feedback row: feedback needs an account, so a signed-out reader is
// offered registration first and lands in the feedback dialog once signed in.
export function FeedbackSection(): JSX.Element {
  const { t } = useLanguage();
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<ShownError | null>(null);
  const [shown, setShown] = useState<Shown>("none");
  const checkRunning = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const giveFeedback = async () => {
    if (checkRunning.current) return;
    checkRunning.current = true;
    setChecking(true);
    setError(null);
    try {
      const me = await reader.accountMe();
      if (mounted.current) setShown(me.account ? "feedback" : "sign-in");
    } catch {
      if (mounted.current) setError({ fallback: "暂时无法连接服务，请稍后重试。" });
    } finally {
      checkRunning.current = false;
      if (mounted.current) setChecking(false);
    }
  };

  return (
    <section className="settings-section feedback-section" aria-label={t("意见反馈")}>
      <div className="settings-section-head">
        <h2>{t("意见反馈")}</h2>
      </div>
      <div className="settings-section-body">
        <p className="feedback-line">
          {t(
            "分享使用建议或遇到的问题，回复将通过站内消息通知你；也可发邮件至 {0}。未注册？注册账号后即可提交。",
            supportAddress,
          )}
        </p>
        <button
          type="button"
          className="secondary-button feedback-button"
          aria-busy={checking || undefined}
          onClick={() => void giveFeedback()}
        >
          {checking ? <Loader2 size={16} className="spin" aria-hidden /> : <MessageSquareText size={16} aria-hidden />}
          {t("提意见")}
        </button>
        <ErrorLine error={error} />
      </div>
      {shown === "sign-in" && (
        <SignInDialog
          register
          context={t(
            "注册账号后即可提交意见，并通过站内消息接收回复。也可发邮件至 {0}。已有账号可以直接登录。",
            supportAddress,
          )}
          onClose={() => setShown("none")}
          onSignedIn={() => {
            // The inbox reloads for the new account rather than waiting for its next refresh.
            announceAccountChange();
            setShown("feedback");
          }}
        />
      )}
      {shown === "feedback" && <SupportDialog kind="feedback" onClose={() => setShown("none")} />}
    </section>
  );
}
