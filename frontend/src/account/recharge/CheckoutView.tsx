import { ExternalLink, QrCode } from "lucide-react";

import type { PaymentOrder } from "../../bridge/types";
import { useLanguage } from "../../i18n/LanguageContext";
import { supportAddress } from "../../lib/supportAddress";
import { channelName, priceText } from "../payments";
import { countdownParts, isBrowserCheckout, remainingSeconds } from "./orders";
import { pageCodeSize } from "./region";
import { useFrameProbe } from "./useFrameProbe";

export interface CheckoutViewProps {
  order: PaymentOrder;
  now: number;
  busy: boolean;
  frameFailed: boolean;
  onFrameFailed: () => void;
  onConfirm: () => void;
  onOpenCheckout: () => void;
  onRechargeAgain: () => void;
  onLater: () => void;
  onCancel: () => void;
}

const pngPrefix = "data:image/png;base64,";
const pageCodeSandbox = "allow-scripts allow-forms allow-same-origin allow-popups allow-popups-to-escape-sandbox";

// Paying one order: a code to scan, Alipay's code page framed here, or the checkout page in the
// browser; then asking whether the payment has arrived.
export function CheckoutView(props: CheckoutViewProps) {
  const { order, now, busy } = props;
  const { t } = useLanguage();
  const channel = t(channelName(order.channel));
  const remaining = remainingSeconds(order, now);
  const [minutes, seconds] = countdownParts(remaining);
  const browserCheckout = isBrowserCheckout(order.channel);
  const pageCode = props.frameFailed ? null : pageCodeSize(order);
  const offersLink = browserCheckout && pageCode === null && Boolean(order.checkout_url);

  return (
    <div className="recharge-checkout">
      <div className="recharge-checkout-head">
        <strong className="recharge-checkout-price">{priceText(order.amount, order.currency)}</strong>
        <span className="muted">{t("充值 {0} 积分 · {1}", order.points, channel)}</span>
      </div>
      {order.state === "closed" ? (
        <div className="recharge-closed">
          <p>{t("订单已关闭")}</p>
          <button type="button" className="primary-button" disabled={busy} onClick={props.onRechargeAgain}>
            {t("重新充值")}
          </button>
        </div>
      ) : (
        <>
          {browserCheckout ? (
            <BrowserCheckout {...props} channel={channel} remaining={remaining} pageCode={pageCode} />
          ) : (
            <ScanCheckout order={order} channel={channel} remaining={remaining} />
          )}
          {remaining > 0 ? (
            <p className="recharge-countdown">
              {t(browserCheckout ? "付款剩余 {0}:{1}" : "付款码剩余 {0}:{1}", minutes, seconds)}
            </p>
          ) : (
            !browserCheckout && <p className="recharge-countdown muted">{t("等待确认付款结果")}</p>
          )}
          <div className="recharge-checkout-actions">
            <button
              type="button"
              className={offersLink ? "secondary-button" : "primary-button"}
              disabled={busy}
              onClick={props.onConfirm}
            >
              {t("我已付款，查询结果")}
            </button>
            <button type="button" className="link-button" disabled={busy} onClick={props.onLater}>
              {t("稍后支付")}
            </button>
          </div>
          <details className="recharge-order-details">
            <summary>{t("订单详情与取消")}</summary>
            <p>{t("订单号：{0}", order.id)}</p>
            {order.trade_no && <p>{t("支付交易号：{0}", order.trade_no)}</p>}
            <button type="button" className="link-button" disabled={busy} onClick={props.onCancel}>
              {t("取消订单")}
            </button>
          </details>
        </>
      )}
    </div>
  );
}

interface BrowserCheckoutProps extends CheckoutViewProps {
  channel: string;
  remaining: number;
  pageCode: ReturnType<typeof pageCodeSize>;
}

function BrowserCheckout(props: BrowserCheckoutProps) {
  const { order, channel, remaining, pageCode, busy, onFrameFailed, onOpenCheckout } = props;
  const { t } = useLanguage();
  if (pageCode && order.checkout_url) {
    return (
      <PageCode
        address={order.checkout_url}
        width={pageCode.width}
        height={pageCode.height}
        expired={remaining === 0}
        onFailed={onFrameFailed}
      />
    );
  }
  let hint: string;
  if (!order.checkout_url) hint = t("付款链接已过期。如已在{0}付款，请先查询结果。", channel);
  else if (remaining > 0) hint = t("在{0}完成付款后，返回Vellora查看到账结果。", channel);
  else hint = t("本地倒计时已结束，仍可打开已有{0}链接；如已付款请查询结果。", channel);
  return (
    <div className="recharge-browser">
      <p className="muted">{hint}</p>
      {order.checkout_url && (
        <button type="button" className="primary-button" disabled={busy} onClick={onOpenCheckout}>
          <ExternalLink size={16} aria-hidden />
          {t("在浏览器打开{0}", channel)}
        </button>
      )}
    </div>
  );
}

interface PageCodeProps {
  address: string;
  width: number;
  height: number;
  expired: boolean;
  onFailed: () => void;
}

function PageCode({ address, width, height, expired, onFailed }: PageCodeProps) {
  const { t } = useLanguage();
  useFrameProbe(address, onFailed);
  return (
    <div className="recharge-page-code">
      <div className="recharge-page-code-box" style={{ width, height }}>
        <iframe
          src={address}
          title={t("支付宝付款二维码")}
          width={width}
          height={height}
          scrolling="no"
          referrerPolicy="no-referrer"
          sandbox={pageCodeSandbox}
        />
      </div>
      <p className="muted">
        {t(expired ? "本地倒计时已结束；如已付款请查询结果。" : "使用支付宝扫一扫付款")}
      </p>
    </div>
  );
}

function ScanCheckout({ order, channel, remaining }: { order: PaymentOrder; channel: string; remaining: number }) {
  const { t } = useLanguage();
  const showsCode = remaining > 0 && order.qr_image?.startsWith(pngPrefix);
  return (
    <div className="recharge-scan">
      {showsCode ? (
        <img className="recharge-qr" src={order.qr_image} alt={t("{0}订单付款二维码", channel)} />
      ) : (
        <div className="recharge-qr recharge-qr-placeholder">
          <QrCode size={36} aria-hidden />
          <span>{t(remaining > 0 ? "付款码暂未显示" : "付款码已到期")}</span>
        </div>
      )}
      {!showsCode && (
        <p className="recharge-note muted">
          {order.confirmation_timed_out
            ? t("付款结果待核实，请通过站内咨询或邮件 {0} 联系支持，并提供订单号。", supportAddress)
            : t("已付款请等待服务端确认，不要重复支付。")}
        </p>
      )}
      <p className="muted">
        {t(remaining > 0 ? "使用{0}扫一扫付款" : "若尚未付款，可关闭此窗口后重新充值。", channel)}
      </p>
    </div>
  );
}
