import { ChevronRight, Search } from "lucide-react";
import { forwardRef } from "react";

import { InboxButton } from "../account/messages/InboxButton";
import type { Snapshot } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { categoryLabel } from "../i18n/translate";
import { type View, viewTitles } from "../lib/views";
import { CloseButton } from "../ui/CloseButton";

interface TopBarProps {
  snapshot: Snapshot | null;
  view: View;
  category: string;
  series: string;
  search: string;
  onSearch: (text: string) => void;
  onNavigate: (view: View, category?: string) => void;
  onSignIn: () => void;
}

export const TopBar = forwardRef<HTMLInputElement, TopBarProps>(function TopBar(
  { snapshot, view, category, series, search, onSearch, onNavigate, onSignIn },
  searchBox,
) {
  const { locale, t } = useLanguage();
  const inCategory = view === "categories" && !search;
  const placeholder =
    view === "categories" ? t("在{0}中搜索…", categoryLabel(locale, category)) : t("搜索书名、作者或分类…");
  const seriesName =
    series === "未分系列" ? t("未分类作品") : snapshot?.series.find((each) => each.id === series)?.name;
  const trail: { label: string; go?: () => void }[] = [{ label: t("工作台"), go: () => onNavigate("home") }];
  if (inCategory) {
    trail.push({ label: categoryLabel(locale, category), go: () => onNavigate("categories", category) });
    if (series !== "全部" && seriesName) trail.push({ label: seriesName });
  } else {
    trail.push({ label: search ? t("搜索") : t(viewTitles[view]) });
  }
  return (
    <div className="top-bar">
      <nav className="trail" aria-label={t("工作台")}>
        {trail.map((step, index) => (
          <span key={index} className="trail-step">
            {index > 0 && <ChevronRight size={14} aria-hidden />}
            {step.go && index < trail.length - 1 ? (
              <button type="button" className="link-button" onClick={step.go}>
                {step.label}
              </button>
            ) : (
              <span aria-current={index === trail.length - 1 ? "location" : undefined}>{step.label}</span>
            )}
          </span>
        ))}
      </nav>
      <label className="search-box">
        <Search size={16} aria-hidden />
        <input
          ref={searchBox}
          type="search"
          aria-label={t("搜索书库")}
          placeholder={placeholder}
          title={placeholder}
          value={search}
          onChange={(event) => onSearch(event.target.value)}
        />
        {search ? (
          <CloseButton label={t("清空搜索")} onClick={() => onSearch("")} />
        ) : (
          <kbd aria-hidden>/</kbd>
        )}
      </label>
      <InboxButton onSignIn={onSignIn} />
    </div>
  );
});
