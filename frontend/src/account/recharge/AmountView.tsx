import { Check, Loader2, RefreshCw } from "lucide-react";

import type { PaymentRegion, RechargeTier } from "../../bridge/types";
import { useLanguage } from "../../i18n/LanguageContext";
import { formatNumber } from "../../i18n/translate";
import { channelName, priceText } from "../payments";
import { ribbonText, showsRibbon, totalPoints } from "./region";

export interface AmountViewProps {
  region: PaymentRegion | null;
  tier: RechargeTier | null;
  channel: string | null;
  balance: number;
  busy: boolean;
  onSelectTier: (tierId: number) => void;
  onChooseChannel: (channel: string) => void;
  onCreate: () => void;
  onRefreshPricing: () => void;
}

function actionLabel(channel: string | null, busy: boolean): [string, string?] {
  if (channel === "alipay") return busy ? ["正在创建订单…"] : ["生成付款码"];
  if (channel === "paypal") return busy ? ["正在创建订单…"] : ["继续使用{0}", channelName(channel)];
  return busy ? ["正在生成付款码…"] : ["生成付款码"];
}

function channelHint(channel: string | null): [string, string?] {
  if (channel === "alipay") return ["在Vellora内扫码付款，确认后积分自动到账；如无法显示可改用浏览器。"];
  if (channel === "paypal") return ["在浏览器中使用{0}付款，确认后积分自动到账。", channelName(channel)];
  return ["扫码付款后，积分自动到账。"];
}

// The built-in choice of tier and channel, for regions without a dialog page of their own.
export function AmountView(props: AmountViewProps) {
  const { region, tier, channel, balance, busy } = props;
  const { locale, t } = useLanguage();
  const tiers = region?.tiers ?? [];
  const currency = region?.currency ?? "";

  if (tiers.length === 0) {
    return (
      <div className="recharge-amount recharge-empty">
        <p className="muted">{t("暂时无法获取充值档位")}</p>
        <button type="button" className="secondary-button" disabled={busy} onClick={props.onRefreshPricing}>
          <RefreshCw size={14} aria-hidden />
          {t("刷新档位")}
        </button>
      </div>
    );
  }

  const [label, labelArgument] = actionLabel(channel, busy);
  const [hint, hintArgument] = channelHint(channel);
  return (
    <div className="recharge-amount">
      <div className="recharge-intro">
        <p>{t("选择积分包，继续你的阅读。")}</p>
        <p className="muted">{t("当前余额 {0} 积分", balance)}</p>
      </div>
      <div className="recharge-tiers" role="group" aria-label={t("充值档位")}>
        {tiers.map((each) => {
          const bonus = each.bonus_points > 0;
          const price = priceText(each.amount, currency, true);
          const bonusText = bonus ? t("，赠送 {0} 积分", each.bonus_points) : "";
          return (
            <button
              key={each.id}
              type="button"
              className="recharge-tier"
              aria-pressed={each.id === tier?.id}
              aria-label={t("{0} 积分{1}，{2}", each.points, bonusText, price)}
              disabled={busy}
              onClick={() => props.onSelectTier(each.id)}
            >
              {showsRibbon(each) && <span className="recharge-ribbon">{ribbonText(locale)}</span>}
              <span className="recharge-tier-figure">
                <strong>{formatNumber(locale, bonus ? totalPoints(each) : each.points)}</strong>
                <span>{t("积分")}</span>
              </span>
              {bonus && (
                <>
                  <span className="recharge-tier-base muted">{t("{0} 积分", each.points)}</span>
                  <span className="recharge-badge">{t("加赠 {0} 积分", each.bonus_points)}</span>
                </>
              )}
              <span className="recharge-tier-price">{price}</span>
            </button>
          );
        })}
      </div>
      <div className="recharge-channels">
        <span className="recharge-label">{t("支付方式")}</span>
        <div role="radiogroup" aria-label={t("支付方式")}>
          {(region?.channels ?? []).map((each) => (
            <button
              key={each}
              type="button"
              role="radio"
              aria-checked={each === channel}
              className="recharge-channel"
              disabled={busy}
              onClick={() => props.onChooseChannel(each)}
            >
              <img src={`./icons/${each}.svg`} alt="" width={22} height={22} />
              <span>{t(channelName(each))}</span>
              <Check size={14} className="recharge-channel-check" aria-hidden />
            </button>
          ))}
        </div>
      </div>
      {tier && (
        <div className="recharge-summary">
          <div className="recharge-due">
            <span>{t("到账 {0} 积分", totalPoints(tier))}</span>
            <span>
              {t("应付")} <strong>{priceText(tier.amount, currency)}</strong>
              {tier.bonus_points > 0 && (
                <span className="muted"> {t("· 含赠送 {0} 积分", tier.bonus_points)}</span>
              )}
            </span>
          </div>
          <button
            type="button"
            className="primary-button recharge-main"
            disabled={busy || channel === null}
            onClick={props.onCreate}
          >
            {busy && <Loader2 size={16} className="spin" aria-hidden />}
            {t(label, ...(labelArgument ? [t(labelArgument)] : []))}
          </button>
          <p className="recharge-hint muted">{t(hint, ...(hintArgument ? [t(hintArgument)] : []))}</p>
        </div>
      )}
    </div>
  );
}
