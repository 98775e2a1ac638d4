import { Gift, MessageCircleQuestion } from "lucide-react";
import { useState } from "react";

import type { Account, PointLedger } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { formatNumber } from "../i18n/translate";
import { ModalDialog } from "../ui/ModalDialog";
import { EntryDetail } from "./EntryDetail";
import { LedgerList } from "./LedgerList";
import { SupportDialog } from "./messages/SupportDialog";
import { PasswordDialog } from "./PasswordDialog";
import { channelName } from "./payments";
import { AmountView } from "./recharge/AmountView";
import { CheckoutView } from "./recharge/CheckoutView";
import { DialogPageFrame } from "./recharge/DialogPageFrame";
import { isBrowserCheckout } from "./recharge/orders";
import { PendingBanner } from "./recharge/PendingBanner";
import { SuccessView } from "./recharge/SuccessView";
import { usePageTheme } from "./recharge/usePageTheme";
import { type Recharge, useRecharge } from "./recharge/useRecharge";
import type { AccountPanelModel } from "./useAccountPanel";
import { CloseButton } from "../ui/CloseButton";

export interface WalletViewProps {
  panel: AccountPanelModel;
  account: Account;
}

function walletHeading(recharge: Recharge, t: (key: string, ...args: string[]) => string): string {
  switch (recharge.view) {
    case "checkout": {
      const order = recharge.selectedOrder;
      if (order && isBrowserCheckout(order.channel)) return t("{0}付款", t(channelName(order.channel)));
      return t("扫码付款");
    }
    case "success":
      return t("充值成功");
    case "detail":
      return t("积分明细详情");
    default:
      return t("充值积分");
  }
}

// The signed-in account: profile, balance and recharge, open payments, and the points ledger.
export function WalletView({ panel, account }: WalletViewProps) {
  const { locale, t } = useLanguage();
  const recharge = useRecharge(panel);
  const theme = usePageTheme();
  const [changingPassword, setChangingPassword] = useState(false);
  const [asking, setAsking] = useState(false);
  const [entry, setEntry] = useState<PointLedger | null>(null);
  const [frameHeight, setFrameHeight] = useState(500);
  const { busy, me } = panel;
  const region = recharge.region;
  const closedForRecharge = panel.pricing !== null && (region?.channels.length ?? 0) === 0;
  const heading = walletHeading(recharge, t);

  const openEntry = (chosen: PointLedger) => {
    setEntry(chosen);
    recharge.setView("detail");
  };

  return (
    <div className="wallet">
      <header className="wallet-profile">
        <span className="wallet-monogram" aria-hidden>
          {account.email.charAt(0).toUpperCase()}
        </span>
        <div className="wallet-profile-words">
          <span className="muted">{t("我的账号")}</span>
          <strong>{account.email}</strong>
        </div>
        <div className="wallet-profile-actions">
          <button type="button" className="link-button" disabled={busy} onClick={() => setChangingPassword(true)}>
            {t("修改密码")}
          </button>
          <button
            type="button"
            className="link-button"
            disabled={busy || Boolean(me?.pending)}
            onClick={panel.signOut}
          >
            {t("退出登录")}
          </button>
        </div>
      </header>

      <section className="wallet-balance" aria-label={t("积分余额")}>
        <div>
          <span className="muted">{t("可用积分")}</span>
          <p className="wallet-balance-figure">
            <strong>{formatNumber(locale, account.balance)}</strong> <span>{t("积分")}</span>
          </p>
          <p className="muted wallet-note">{t("按实际翻译用量扣除，充值后可继续使用。")}</p>
        </div>
        <div className="wallet-recharge">
          {region?.tiers.some((tier) => tier.bonus_points > 0) && (
            <span className="wallet-seal">
              <Gift size={14} aria-hidden />
              {t("充值加赠")}
            </span>
          )}
          <button
            type="button"
            className="primary-button"
            disabled={busy || closedForRecharge}
            onClick={recharge.openRecharge}
          >
            {t("充值积分")}
          </button>
          {closedForRecharge && <span className="muted wallet-note">{t("充值暂未开放")}</span>}
        </div>
      </section>

      <PendingBanner orders={panel.orders} now={recharge.now} onContinue={recharge.continuePayment} />

      <LedgerList ledger={panel.ledger} onOpen={openEntry} onPage={panel.changeLedgerPage} />

      <button type="button" className="link-button wallet-question" onClick={() => setAsking(true)}>
        <MessageCircleQuestion size={14} aria-hidden />
        {t("对订单有疑问")}
      </button>

      <ModalDialog
        open={recharge.view !== null}
        label={heading}
        busy={busy}
        closeOnBackdrop
        onClose={recharge.closeDialog}
        className={recharge.usesDialogPage ? "wallet-dialog wallet-dialog-page" : "wallet-dialog"}
      >
        {recharge.usesDialogPage && recharge.pageAddress ? (
          <DialogPageFrame
            address={recharge.pageAddress}
            title={heading}
            state={{ balance: account.balance, locale, theme, busy, error: recharge.error ?? "" }}
            height={frameHeight}
            onResize={setFrameHeight}
            onClose={recharge.closeDialog}
            onSubmit={recharge.submitFromPage}
            onFailed={recharge.failPage}
          />
        ) : (
          <>
            <header className="wallet-dialog-head">
              <h2>{heading}</h2>
              <CloseButton label={t("关闭充值窗口")} disabled={busy} onClick={recharge.closeDialog} />
            </header>
            <WalletDialogBody recharge={recharge} panel={panel} account={account} entry={entry} />
            {recharge.error !== null && (
              <p className="account-error" role="alert">
                {recharge.error}
              </p>
            )}
          </>
        )}
      </ModalDialog>

      {changingPassword && <PasswordDialog onClose={() => setChangingPassword(false)} />}
      {asking && <SupportDialog orders={panel.orders} onClose={() => setAsking(false)} />}
    </div>
  );
}

interface WalletDialogBodyProps {
  recharge: Recharge;
  panel: AccountPanelModel;
  account: Account;
  entry: PointLedger | null;
}

function WalletDialogBody({ recharge, panel, account, entry }: WalletDialogBodyProps) {
  const order = recharge.selectedOrder;
  switch (recharge.view) {
    case "detail":
      return entry ? <EntryDetail entry={entry} orders={panel.orders} /> : null;
    case "success":
      return (
        <SuccessView points={order?.points ?? 0} balance={account.balance} onDone={recharge.closeDialog} />
      );
    case "checkout":
      if (!order) return null;
      return (
        <CheckoutView
          order={order}
          now={recharge.now}
          busy={panel.busy}
          frameFailed={recharge.frameFailed}
          onFrameFailed={recharge.failFrame}
          onConfirm={() => recharge.confirmPayment(order)}
          onOpenCheckout={() => recharge.openCheckout(order)}
          onRechargeAgain={recharge.rechargeAgain}
          onLater={recharge.closeDialog}
          onCancel={() => recharge.cancelOrder(order)}
        />
      );
    default:
      return (
        <AmountView
          region={recharge.region}
          tier={recharge.tier}
          channel={recharge.channel}
          balance={account.balance}
          busy={panel.busy}
          onSelectTier={recharge.selectTier}
          onChooseChannel={recharge.chooseChannel}
          onCreate={() => recharge.createOrder(recharge.tier, recharge.channel)}
          onRefreshPricing={recharge.refreshPricing}
        />
      );
  }
}
