import { Clock } from "lucide-react";

import type { PaymentOrder } from "../../bridge/types";
import { useLanguage } from "../../i18n/LanguageContext";
import { formatNumber } from "../../i18n/translate";
import { channelName, priceText } from "../payments";
import { countdownParts, payableOrders, remainingSeconds } from "./orders";

export interface PendingBannerProps {
  orders: PaymentOrder[];
  now: number;
  onContinue: (order: PaymentOrder) => void;
}

// Orders still waiting to be paid, with the way back to the first of them.
export function PendingBanner({ orders, now, onContinue }: PendingBannerProps) {
  const { locale, t } = useLanguage();
  const waiting = payableOrders(orders, now);
  const first = waiting[0];
  if (!first) return null;
  const [minutes, seconds] = countdownParts(remainingSeconds(first, now));
  return (
    <div className="pending-banner" role="status">
      <Clock size={18} aria-hidden />
      <div className="pending-banner-words">
        <span>
          <strong>{t("{0} 笔充值待支付", waiting.length)}</strong>
          <span className="pending-banner-countdown">{t("剩余 {0}:{1}", minutes, seconds)}</span>
        </span>
        <span className="muted">
          {t("{0} 积分 · {1}", formatNumber(locale, first.points), priceText(first.amount, first.currency))}
          {" · "}
          {t(channelName(first.channel))}
        </span>
      </div>
      <button type="button" className="primary-button small" onClick={() => onContinue(first)}>
        {t("继续支付")}
      </button>
    </div>
  );
}
