import type { PointLedger } from "../bridge/types";

export const ledgerPageSize = 8;

const kindLabels: Readonly<Record<string, string>> = {
  topup: "积分充值",
  page_charge: "翻译消费",
  refund: "积分退回",
};

export function ledgerKindLabel(kind: string): string {
  return kindLabels[kind] ?? "积分调整";
}

const orderKey = /^(?:alipay|wechat|paypal):([a-f0-9]{32})$/;

// The recharge order an entry belongs to: the service names it in one of the entry's two keys.
export function ledgerOrderId(entry: PointLedger): string | null {
  for (const key of [entry.business_key, entry.original_key]) {
    const match = key ? orderKey.exec(key) : null;
    if (match?.[1]) return match[1];
  }
  return null;
}

export type LedgerFilter = "all" | "credit" | "debit";

export function filterLedger(entries: readonly PointLedger[], filter: LedgerFilter): PointLedger[] {
  if (filter === "credit") return entries.filter((entry) => entry.delta > 0);
  if (filter === "debit") return entries.filter((entry) => entry.delta < 0);
  return [...entries];
}

export function pageCount(total: number): number {
  return Math.ceil(total / ledgerPageSize);
}
