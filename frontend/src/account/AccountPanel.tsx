import { Loader2, LogIn } from "lucide-react";

import { useLanguage } from "../i18n/LanguageContext";
import { useAccountAnnouncement } from "./accountChanged";
import { SignInDialog } from "./SignInDialog";
import { useAccountPanel } from "./useAccountPanel";
import { WalletView } from "./WalletView";
import "./account.css";

// The settings tab "账号与积分": signing in, and once signed in the wallet.
export function AccountPanel() {
  const { t } = useLanguage();
  const panel = useAccountPanel();
  const { me, error } = panel;
  useAccountAnnouncement(me === null ? undefined : (me.account?.id ?? null));

  const errorLine = error !== null && (
    <p className="account-error" role="alert">
      {error}
    </p>
  );

  return (
    <section className="account-panel" aria-label={t("账号与积分")}>
      {me === null ? (
        <p className="account-connecting muted">
          <Loader2 size={16} className="spin" aria-hidden />
          {t("正在连接翻译服务…")}
        </p>
      ) : me.account === null ? (
        <div className="account-signed-out">
          <span className="account-form-icon">
            <LogIn size={20} aria-hidden />
          </span>
          <h2>{t("登录账号")}</h2>
          <p className="muted">{t("查看积分、管理充值订单，并接收站内消息。")}</p>
          <div className="account-signed-out-actions">
            <button type="button" className="primary-button" onClick={() => panel.setDialog("login")}>
              {t("登录")}
            </button>
            <button type="button" className="link-button" onClick={() => panel.setDialog("register")}>
              {t("没有账号，立即注册")}
            </button>
          </div>
          {errorLine}
        </div>
      ) : (
        <>
          {errorLine}
          <WalletView key={me.account.id} panel={panel} account={me.account} />
        </>
      )}
      {panel.dialog !== null && (
        <SignInDialog
          register={panel.dialog === "register"}
          onClose={() => panel.setDialog(null)}
          onSignedIn={panel.signedIn}
        />
      )}
    </section>
  );
}
