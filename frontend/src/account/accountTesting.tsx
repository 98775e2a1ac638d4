// Tests only: the service's records as the account screens receive them, and the providers they need.

import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { vi } from "vitest";

import type { Account, AccountSessionState, PaymentOrder, PaymentRegion, PointLedger } from "../bridge/types";
import { LanguageProvider } from "../i18n/LanguageContext";
import type { Locale } from "../i18n/locales";
import { storageKeys } from "../lib/storage";
import { ToastProvider } from "../ui/toast";

export const account: Account = { id: "u1", email: "reader@example.com", balance: 1500 };

export function session(fields: Partial<AccountSessionState> = {}): AccountSessionState {
  return { account, pending: false, uploading: false, ...fields };
}

export const orderId = (digit: string) => digit.repeat(32);

export function order(fields: Partial<PaymentOrder> = {}): PaymentOrder {
  return {
    id: orderId("a"),
    channel: "wechat",
    currency: "CNY",
    amount: "12.00",
    points: 1200,
    state: "pending",
    trade_no: null,
    created_at: 1767232800,
    expires_at: "2026-01-01 10:00:00",
    payment_method: "native",
    environment: "live",
    confirmation_timed_out: false,
    ...fields,
  };
}

export function entry(fields: Partial<PointLedger> = {}): PointLedger {
  return {
    delta: -3,
    kind: "page_charge",
    business_key: "charge:1",
    original_key: null,
    created_at: "2026-01-01 08:00:00",
    ...fields,
  };
}

export function region(fields: Partial<PaymentRegion> = {}): PaymentRegion {
  return {
    region: "zh",
    currency: "CNY",
    channels: ["alipay", "wechat"],
    tiers: [
      { id: 1, amount: "10.00", points: 1000, bonus_points: 0 },
      { id: 2, amount: "30.00", points: 3000, bonus_points: 300 },
    ],
    ...fields,
  };
}

// Settles the promises of host calls answered at once, under fake timers.
export const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

export function renderScreen(screen: ReactNode, locale: Locale = "zh-CN") {
  localStorage.setItem(storageKeys.interfaceLocale, locale);
  localStorage.setItem(storageKeys.languageOnboardingDone, "1");
  return render(
    <LanguageProvider>
      <ToastProvider aboveReader={false}>{screen}</ToastProvider>
    </LanguageProvider>,
  );
}
