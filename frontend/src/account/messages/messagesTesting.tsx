// Tests only: records of the message and support screens, and drawing a screen inside the
// language and toast providers as the shell does.

import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";

import type { MessageInboxState, PaymentOrder, SupportTicket, SystemMessage } from "../../bridge/types";
import { LanguageProvider } from "../../i18n/LanguageContext";
import { ToastProvider } from "../../ui/toast";

export function renderScreen(screen: ReactNode) {
  return render(
    <LanguageProvider>
      <ToastProvider aboveReader={false}>{screen}</ToastProvider>
    </LanguageProvider>,
  );
}

// Lets answers already given by the stand-in host reach the screen.
export async function settle() {
  await act(async () => {
    for (let tick = 0; tick < 10; tick += 1) await Promise.resolve();
  });
}

export function ticket(id: string, fields: Partial<SupportTicket> = {}): SupportTicket {
  return {
    id,
    order_id: null,
    body: `问题 ${id}`,
    status: "open",
    reply: "",
    created_at: 1_767_225_600,
    replied_at: null,
    ...fields,
  };
}

export function order(id: string, fields: Partial<PaymentOrder> = {}): PaymentOrder {
  return {
    id,
    channel: "alipay",
    currency: "CNY",
    amount: "12.00",
    points: 1200,
    state: "paid",
    trade_no: null,
    created_at: 1_767_225_600,
    expires_at: "2026-01-01 00:15:00",
    payment_method: "page",
    environment: "live",
    confirmation_timed_out: false,
    ...fields,
  };
}

export function message(id: number, fields: Partial<SystemMessage> = {}): SystemMessage {
  return { id, title: `通知 ${id}`, body: `正文 ${id}`, created_at: "2026-03-01 08:00:00", read: false, ...fields };
}

export function inboxOf(
  messages: SystemMessage[],
  fields: Partial<MessageInboxState> = {},
): MessageInboxState {
  return {
    account_id: "u1",
    messages,
    unread_count: messages.filter((each) => !each.read).length,
    next_cursor: null,
    ...fields,
  };
}

export const signedOutInbox: MessageInboxState = { account_id: null, messages: [], unread_count: 0, next_cursor: null };
