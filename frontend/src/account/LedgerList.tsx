import { ArrowDownLeft, ArrowUpRight, Loader2 } from "lucide-react";
import { useState } from "react";

import type { PointLedger } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { formatNumber } from "../i18n/translate";
import { filterLedger, type LedgerFilter, ledgerKindLabel, ledgerPageSize, pageCount } from "./ledger";
import type { LedgerState } from "./useAccountPanel";

const filters: ReadonlyArray<[LedgerFilter, string, string]> = [
  ["all", "全部", "还没有积分记录"],
  ["credit", "充值", "暂无充值记录"],
  ["debit", "消费", "暂无消费记录"],
];

// "+12" or "-3", in the interface's digits.
export function signedPoints(locale: Parameters<typeof formatNumber>[0], delta: number): string {
  return `${delta > 0 ? "+" : ""}${formatNumber(locale, delta)}`;
}

// The work and pages a translation charge was for; empty for other entries.
export function bookLine(entry: PointLedger, t: (key: string, ...args: (string | number)[]) => string): string {
  const title = entry.title?.trim();
  if (entry.kind !== "page_charge" || !title) return "";
  if (entry.charge_count !== undefined && entry.charge_count > 1) return title + t(" · {0} 页", entry.charge_count);
  if (entry.page_no !== undefined) return title + t(" · 第 {0} 页", entry.page_no);
  return title;
}

export interface LedgerListProps {
  ledger: LedgerState;
  onOpen: (entry: PointLedger) => void;
  onPage: (index: number) => void;
}

export function LedgerList({ ledger, onOpen, onPage }: LedgerListProps) {
  const { locale, t, dateTime } = useLanguage();
  const [filter, setFilter] = useState<LedgerFilter>("all");
  const shown = filterLedger(ledger.items, filter);
  const pages = pageCount(ledger.total);
  const emptyText = filters.find(([each]) => each === filter)?.[2] ?? "还没有积分记录";

  return (
    <section className="ledger" aria-label={t("积分明细")}>
      <div className="ledger-head">
        <h3>{t("积分明细")}</h3>
        {ledger.loading && <Loader2 size={14} className="spin muted" aria-hidden />}
        <div className="ledger-filters" role="tablist" aria-label={t("明细筛选")}>
          {filters.map(([each, label]) => (
            <button
              key={each}
              type="button"
              role="tab"
              aria-selected={each === filter}
              onClick={() => setFilter(each)}
            >
              {t(label)}
            </button>
          ))}
        </div>
      </div>
      {shown.length === 0 && !ledger.loading ? (
        <div className="ledger-empty">
          <p>{t(emptyText)}</p>
          {filter === "all" && <p className="muted">{t("充值到账和翻译消费都会记录在这里。")}</p>}
        </div>
      ) : (
        <ul className="ledger-rows">
          {shown.map((entry, index) => {
            const kind = t(ledgerKindLabel(entry.kind));
            const book = bookLine(entry, t);
            const time = dateTime(entry.created_at, "utc");
            const credit = entry.delta > 0;
            return (
              <li key={`${entry.business_key}-${index}`}>
                <button
                  type="button"
                  className="ledger-row"
                  aria-label={t("查看{0}明细{1} {2}", kind, book ? ` ${book}` : "", time)}
                  onClick={() => onOpen(entry)}
                >
                  <span className={credit ? "ledger-icon credit" : "ledger-icon debit"}>
                    {credit ? <ArrowDownLeft size={16} aria-hidden /> : <ArrowUpRight size={16} aria-hidden />}
                  </span>
                  <span className="ledger-words">
                    <span className="ledger-kind">
                      {kind}
                      {credit && <span className="ledger-badge">{t("已到账")}</span>}
                    </span>
                    {book && <span className="ledger-book">{book}</span>}
                    <span className="ledger-time muted">{time}</span>
                  </span>
                  <span className={credit ? "ledger-delta credit" : "ledger-delta"}>
                    {signedPoints(locale, entry.delta)}
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {ledger.total > ledgerPageSize && (
        <nav className="ledger-pager">
          <button
            type="button"
            className="secondary-button"
            disabled={ledger.page === 0 || ledger.loading}
            onClick={() => onPage(ledger.page - 1)}
          >
            {t("上一页")}
          </button>
          <span className="muted">{t("第 {0} / {1} 页", ledger.page + 1, pages)}</span>
          <button
            type="button"
            className="secondary-button"
            disabled={ledger.loading || (ledger.page + 1) * ledgerPageSize >= ledger.total}
            onClick={() => onPage(ledger.page + 1)}
          >
            {t("下一页")}
          </button>
        </nav>
      )}
    </section>
  );
}
