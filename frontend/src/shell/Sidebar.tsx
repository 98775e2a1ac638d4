import { Clock, Heart, Home, Library, PanelLeftClose, PanelLeftOpen, Settings } from "lucide-react";
import type { ReactNode } from "react";

import type { Snapshot } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { categoryLabel } from "../i18n/translate";
import { CategorySymbol } from "../ui/CategorySymbol";
import type { View } from "../lib/views";

interface SidebarProps {
  snapshot: Snapshot | null;
  view: View;
  category: string;
  searching: boolean;
  collapsed: boolean;
  inert: boolean;
  onToggle: () => void;
  onNavigate: (view: View, category?: string) => void;
}

function Entry(props: {
  icon: ReactNode;
  label: string;
  count?: number | undefined;
  current: boolean;
  collapsed: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className={props.current ? "sidebar-entry current" : "sidebar-entry"}
      aria-current={props.current ? "page" : undefined}
      aria-label={props.collapsed ? props.label : undefined}
      title={props.label}
      onClick={props.onClick}
    >
      {props.icon}
      {!props.collapsed && <span className="sidebar-label">{props.label}</span>}
      {!props.collapsed && props.count !== undefined && <span className="sidebar-count">{props.count}</span>}
    </button>
  );
}

export function Sidebar({ snapshot, view, category, searching, collapsed, inert, onToggle, onNavigate }: SidebarProps) {
  const { locale, t } = useLanguage();
  const books = snapshot?.books ?? [];
  const favorites = books.filter((book) => book.favorite).length;
  const isCurrent = (entry: View) => view === entry && !searching;
  return (
    <aside className={collapsed ? "sidebar collapsed" : "sidebar"} inert={inert}>
      <button type="button" className="brand" aria-label={t("Vellora首页")} onClick={() => onNavigate("home")}>
        <img src="./brand/product-logo-transparent.png" alt="" aria-hidden />
        {!collapsed && (
          <span className="brand-words">
            <span className="brand-name">{t("Vellora")}</span>
            {locale !== "en" && <span className="brand-small">VELLORA</span>}
          </span>
        )}
      </button>
      <nav className="sidebar-main">
        <Entry icon={<Home size={18} aria-hidden />} label={t("首页")} current={isCurrent("home")} collapsed={collapsed} onClick={() => onNavigate("home")} />
        <Entry icon={<Library size={18} aria-hidden />} label={t("我的书库")} count={books.length} current={isCurrent("library")} collapsed={collapsed} onClick={() => onNavigate("library")} />
        <Entry icon={<Clock size={18} aria-hidden />} label={t("最近阅读")} current={isCurrent("recent")} collapsed={collapsed} onClick={() => onNavigate("recent")} />
        <Entry icon={<Heart size={18} aria-hidden />} label={t("我的收藏")} count={favorites > 0 ? favorites : undefined} current={isCurrent("favorites")} collapsed={collapsed} onClick={() => onNavigate("favorites")} />
      </nav>
      <hr />
      {!collapsed && <p className="sidebar-section">{t("分类")}</p>}
      <nav className="sidebar-categories">
        {(snapshot?.categories ?? []).map((name) => (
          <Entry
            key={name}
            icon={<CategorySymbol category={name} />}
            label={categoryLabel(locale, name)}
            count={books.filter((book) => book.category === name).length}
            current={view === "categories" && category === name}
            collapsed={collapsed}
            onClick={() => onNavigate("categories", name)}
          />
        ))}
      </nav>
      <div className="sidebar-bottom">
        <Entry icon={<Settings size={18} aria-hidden />} label={t("设置")} current={isCurrent("settings")} collapsed={collapsed} onClick={() => onNavigate("settings")} />
        <Entry
          icon={collapsed ? <PanelLeftOpen size={18} aria-hidden /> : <PanelLeftClose size={18} aria-hidden />}
          label={collapsed ? t("展开侧栏") : t("收起侧栏")}
          current={false}
          collapsed={collapsed}
          onClick={onToggle}
        />
      </div>
    </aside>
  );
}
