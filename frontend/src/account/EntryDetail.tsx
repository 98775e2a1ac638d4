import { Loader2 } from "lucide-react";
import { type ReactNode, useCallback, useEffect, useRef, useState } from "react";

import { reader } from "../bridge/reader";
import type { PaymentOrder, PointLedger } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { ledgerKindLabel, ledgerOrderId } from "./ledger";
import { signedPoints } from "./LedgerList";
import { channelName, channels, priceText } from "./payments";

const paidStates: Readonly<Record<string, string>> = { paid: "已付款，积分已到账", closed: "已关闭" };

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="entry-row">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

// The order behind a ledger entry: the known one at once, then as the service has it now.
function useEntryOrder(orderId: string | null, known: readonly PaymentOrder[]) {
  const [order, setOrder] = useState<PaymentOrder | null>(() => known.find((each) => each.id === orderId) ?? null);
  const [reading, setReading] = useState(false);
  const [failed, setFailed] = useState(false);
  const requests = useRef(0);

  const read = useCallback(() => {
    if (!orderId) return;
    const ticket = ++requests.current;
    setReading(true);
    setFailed(false);
    reader
      .orderDetail(orderId)
      .then((answer) => {
        if (ticket !== requests.current) return;
        if (answer) setOrder(answer);
        else setFailed(true);
      })
      .catch(() => {
        if (ticket === requests.current) setFailed(true);
      })
      .finally(() => {
        if (ticket === requests.current) setReading(false);
      });
  }, [orderId]);

  useEffect(() => {
    read();
    return () => {
      requests.current++;
    };
  }, [read]);

  return { order, reading, failed, read };
}

function tradeNumberLabel(channel: string, t: (key: string) => string): string {
  const known = channels[channel];
  return known ? t(known.tradeNumberLabel) : channel;
}

export function EntryDetail({ entry, orders }: { entry: PointLedger; orders: readonly PaymentOrder[] }) {
  const { locale, t, dateTime } = useLanguage();
  const orderId = ledgerOrderId(entry);
  const { order, reading, failed, read } = useEntryOrder(orderId, orders);
  const topup = entry.kind === "topup";
  const title = entry.title?.trim();

  return (
    <div className="entry-detail">
      <div className="entry-detail-head">
        <span>{t(ledgerKindLabel(entry.kind))}</span>
        <strong className={entry.delta > 0 ? "ledger-delta credit" : "ledger-delta"}>
          {signedPoints(locale, entry.delta)} <small>{t("积分")}</small>
        </strong>
      </div>
      <dl>
        <Row label={t(topup ? "积分入账时间" : "记录时间")}>{dateTime(entry.created_at, "utc")}</Row>
        {entry.kind === "page_charge" && (
          <>
            <Row label={t("书名")}>{title || t("未命名")}</Row>
            {entry.charge_count !== undefined && entry.charge_count > 1 ? (
              <Row label={t("计费页数")}>{t("{0} 页", entry.charge_count)}</Row>
            ) : (
              entry.page_no !== undefined && <Row label={t("页码")}>{t("第 {0} 页", entry.page_no)}</Row>
            )}
          </>
        )}
        {orderId && <Row label={t("商户订单号")}>{orderId}</Row>}
      </dl>
      {orderId && !order && reading && (
        <p className="entry-reading muted">
          <Loader2 size={14} className="spin" aria-hidden />
          {t("正在读取订单信息…")}
        </p>
      )}
      {orderId && !order && !reading && failed && (
        <p className="account-error" role="alert">
          {t("订单信息暂未加载，请重试。")}{" "}
          <button type="button" className="link-button" onClick={read}>
            {t("重试")}
          </button>
        </p>
      )}
      <dl>
        {order && (
          <>
            <Row label={t(topup ? "充值金额" : "原充值金额")}>{priceText(order.amount, order.currency)}</Row>
            <Row label={t("充值积分")}>{t("{0} 积分", order.points)}</Row>
            <Row label={t("支付方式")}>{t(channelName(order.channel))}</Row>
            <Row label={tradeNumberLabel(order.channel, t)}>
              {order.trade_no || t("暂未提供")}
            </Row>
            <Row label={t("订单状态")}>{t(paidStates[order.state] ?? "待确认")}</Row>
            <Row label={t("订单创建时间")}>{dateTime(order.created_at, "epoch-s")}</Row>
          </>
        )}
        <Row label={t("明细流水号")}>{entry.business_key}</Row>
        {entry.original_key && <Row label={t("关联流水号")}>{entry.original_key}</Row>}
      </dl>
      {topup && !orderId && <p className="muted">{t("此记录没有关联充值订单。")}</p>}
    </div>
  );
}
