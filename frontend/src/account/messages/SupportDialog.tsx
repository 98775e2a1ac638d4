import { CircleCheck, Loader2, Mail, MessageSquareText } from "lucide-react";
import { type FormEvent, type JSX, useEffect, useRef, useState } from "react";

import { reader } from "../../bridge/reader";
import type { PaymentOrder, SupportTicket } from "../../bridge/types";
import { useLanguage } from "../../i18n/LanguageContext";
import { supportAddress } from "../../lib/supportAddress";
import { MailLink } from "../../ui/MailLink";
import { ModalDialog } from "../../ui/ModalDialog";
import { priceText } from "../payments";
import { ErrorLine, type ShownError } from "./ErrorLine";
import {
  characterCount,
  limitQuestion,
  newRequestId,
  orderNumberPattern,
  questionLimit,
  questionSummary,
  withNewest,
} from "./support";
import "./messages.css";
import { CloseButton } from "../../ui/CloseButton";

export interface SupportDialogProps {
  orders?: PaymentOrder[];
  kind?: "order" | "feedback";
  onClose: () => void;
}

type Tab = "ask" | "history";

const noOrders: PaymentOrder[] = [];
const customChoice = "custom";

// Asking a question about an order, or sending feedback; replies arrive as system messages.
export function SupportDialog({ orders = noOrders, kind = "order", onClose }: SupportDialogProps): JSX.Element {
  const { t, dateTime } = useLanguage();
  const [tab, setTab] = useState<Tab>("ask");
  const [offered, setOffered] = useState(orders);
  const [choice, setChoice] = useState("");
  const [typed, setTyped] = useState("");
  const [text, setText] = useState("");
  const [tickets, setTickets] = useState<SupportTicket[]>([]);
  const [busy, setBusy] = useState(false);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<ShownError | null>(null);
  const [sent, setSent] = useState(false);
  const [requestId, setRequestId] = useState(newRequestId);
  const sending = useRef(false);
  const alive = useRef(true);

  const title = kind === "feedback" ? "意见反馈" : "订单咨询";

  useEffect(() => {
    alive.current = true;
    const orderAnswer: Promise<PaymentOrder[] | null> =
      kind === "order" ? reader.orders("").catch(() => null) : Promise.resolve(null);
    Promise.all([reader.supportTickets(), orderAnswer])
      .then(
        ([loaded, loadedOrders]) => {
          if (!alive.current) return;
          // A question sent before the list arrived stays in front of it.
          setTickets((current) => withNewest(current, loaded));
          if (loadedOrders) setOffered(loadedOrders);
        },
        (failure: unknown) => {
          if (alive.current) setError({ failure, fallback: "提问记录暂未加载" });
        },
      )
      .finally(() => {
        if (alive.current) setLoading(false);
      });
    return () => {
      alive.current = false;
    };
  }, [kind]);

  // Any edit makes a new question; an unchanged one is re-sent under the same id.
  const edited = () => {
    setRequestId(newRequestId());
    setError(null);
  };

  const send = async (event: FormEvent) => {
    event.preventDefault();
    const body = text.trim();
    if (sending.current || !body) return;
    const orderId = choice === customChoice ? typed.trim() : choice;
    if (orderId && !orderNumberPattern.test(orderId)) {
      setError({ fallback: "商户订单号格式无效" });
      return;
    }
    sending.current = true;
    setBusy(true);
    setError(null);
    try {
      const ticket = await reader.supportAsk({
        request_id: requestId,
        ...(orderId ? { order_id: orderId } : {}),
        body,
      });
      if (!alive.current) return;
      setTickets((current) => withNewest([ticket], current));
      setSent(true);
    } catch (failure) {
      if (alive.current) setError({ failure, fallback: "提交未完成，请重试" });
    } finally {
      sending.current = false;
      if (alive.current) setBusy(false);
    }
  };

  const orderLabel = (order: PaymentOrder) =>
    `${priceText(order.amount, order.currency)} · ${t("{0} 积分", order.points)} · ${order.id.slice(-8)}`;

  const askPanel = sent ? (
    <div className="support-sent">
      <CircleCheck size={36} aria-hidden />
      <h3>{t("问题已提交")}</h3>
      <p className="muted">{t("回复会通过站内消息通知你，也可在“我的提问”中查看。")}</p>
      <button type="button" className="primary-button" onClick={onClose}>
        {t("完成")}
      </button>
    </div>
  ) : (
    <div className="support-ask">
      <div className="support-ways" role="group" aria-label={t("提问方式")}>
        <button type="button" className="support-way" aria-pressed="true">
          <MessageSquareText size={18} aria-hidden />
          <span>
            <strong>{t("站内信")}</strong>
            <span className="muted">{t("通过站内消息接收回复")}</span>
          </span>
        </button>
        <MailLink
          className="support-way"
          aria-label={t("邮件联系 {0}", supportAddress)}
          title={t("发送邮件至 {0}", supportAddress)}
          onFailure={(failure) => {
            if (alive.current) setError({ failure, fallback: "操作未完成" });
          }}
        >
          <Mail size={18} aria-hidden />
          <span>
            <strong>{t("邮件")}</strong>
            <span className="muted">{supportAddress}</span>
          </span>
        </MailLink>
      </div>
      <form className="support-form" noValidate onSubmit={(event) => void send(event)}>
        {kind === "order" && (
          <div className="support-field">
            <label htmlFor="support-order">{t("关联订单（可选）")}</label>
            <select
              id="support-order"
              aria-label={t("咨询订单")}
              value={choice}
              onChange={(event) => {
                setChoice(event.target.value);
                edited();
              }}
            >
              <option value="">{t("不指定订单")}</option>
              {offered.map((order) => (
                <option key={order.id} value={order.id}>
                  {orderLabel(order)}
                </option>
              ))}
              <option value={customChoice}>{t("填写商户订单号")}</option>
            </select>
            {choice === customChoice && (
              <label className="support-order-number">
                <span>{t("商户订单号")}</span>
                <input
                  aria-label={t("咨询商户订单号")}
                  value={typed}
                  maxLength={32}
                  spellCheck={false}
                  autoComplete="off"
                  onChange={(event) => {
                    setTyped(event.target.value);
                    edited();
                  }}
                />
              </label>
            )}
          </div>
        )}
        <div className="support-field">
          <label htmlFor="support-question">{t("问题描述")}</label>
          <textarea
            id="support-question"
            rows={5}
            aria-label={t(kind === "feedback" ? "意见描述" : "订单问题描述")}
            placeholder={t(
              kind === "feedback"
                ? "请描述使用建议或遇到的问题，请勿提供密码等敏感信息。"
                : "请描述订单、积分到账或扣费问题，请勿提供密码。",
            )}
            value={text}
            onChange={(event) => {
              setText(limitQuestion(event.target.value));
              edited();
            }}
          />
        </div>
        <div className="support-submit">
          <span className="muted support-counter">
            {characterCount(text)} / {questionLimit}
          </span>
          <button type="submit" className="primary-button" disabled={busy || !text.trim()}>
            {busy ? (
              <>
                <Loader2 size={16} className="spin" aria-hidden />
                {t("正在提交…")}
              </>
            ) : (
              t("发送站内提问")
            )}
          </button>
        </div>
      </form>
    </div>
  );

  const historyPanel = (
    <div className="support-history">
      <h3>{t("最近 30 条提问")}</h3>
      {loading ? (
        <p className="muted">{t("正在读取…")}</p>
      ) : tickets.length === 0 ? (
        <p className="muted">{t("还没有提问记录")}</p>
      ) : (
        tickets.map((ticket) => {
          const replied = ticket.status === "replied";
          return (
            <details key={ticket.id} className="support-ticket">
              <summary>
                <span className="support-ticket-question">{questionSummary(ticket.body)}</span>
                <span className={replied ? "support-status replied" : "support-status"}>
                  {t(replied ? "已回复" : "待回复")}
                </span>
              </summary>
              <div className="support-ticket-body">
                <p className="muted">{dateTime(ticket.created_at, "epoch-s")}</p>
                {ticket.order_id && <p className="muted">{t("商户订单号：{0}", ticket.order_id)}</p>}
                <p className="support-text">{ticket.body}</p>
                {replied && (
                  <div className="support-reply">
                    <h4>{t("回复")}</h4>
                    <p className="support-text">{ticket.reply}</p>
                    {ticket.replied_at !== null && (
                      <p className="muted">{dateTime(ticket.replied_at, "epoch-s")}</p>
                    )}
                  </div>
                )}
              </div>
            </details>
          );
        })
      )}
    </div>
  );

  return (
    <ModalDialog open label={t(title)} busy={busy} onClose={onClose} className="support-dialog">
      <header className="messages-header">
        <h2>{t(kind === "feedback" ? "意见反馈" : "对订单有疑问")}</h2>
        <CloseButton label={t("关闭{0}", t(title))} disabled={busy} onClick={onClose} />
      </header>
      <div className="support-tabs" role="tablist" aria-label={t("{0}分类", t(title))}>
        {(["ask", "history"] as const).map((each) => (
          <button
            key={each}
            type="button"
            role="tab"
            aria-selected={tab === each}
            onClick={() => setTab(each)}
          >
            {t(each === "ask" ? "发起提问" : "我的提问")}
          </button>
        ))}
      </div>
      <ErrorLine error={error} />
      <div role="tabpanel" className="support-panel">
        {tab === "ask" ? askPanel : historyPanel}
      </div>
    </ModalDialog>
  );
}
