import {
  AArrowDown,
  AArrowUp,
  ArrowLeft,
  Columns2,
  File,
  Heart,
  Languages,
  LoaderCircle,
  Maximize,
  Minimize,
  Search as SearchIcon,
  X,
  ZoomIn,
  ZoomOut,
} from "lucide-react";
import { type ReactNode, useEffect, useRef } from "react";

import type { BookSummary } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { authorLabel, formatLabel } from "../i18n/translate";
import { IconButton } from "./IconButton";
import type { SidebarTab } from "./ReaderSidebar";
import { SearchResults } from "./SearchResults";
import type { ReadingOptions } from "./useReadingOptions";
import type { Search } from "./useSearch";

export interface TopBarProps {
  record: BookSummary;
  fullscreen: boolean;
  onBack: () => void;
  onFavorite: () => void;
  onFullscreen: () => void;
}

export function ReaderTopBar({ record, fullscreen, onBack, onFavorite, onFullscreen }: TopBarProps) {
  const { t, locale } = useLanguage();
  return (
    <div className="reader-top-bar">
      <button type="button" className="link-button" onClick={onBack}>
        <ArrowLeft size={16} aria-hidden /> {t("返回书库")}
      </button>
      <div className="reader-title">
        <h1>{record.title}</h1>
        <span>
          {authorLabel(locale, record.author)} · {formatLabel(locale, record.format)}
        </span>
      </div>
      <span className="reader-autosave">{t("自动保存进度")}</span>
      <IconButton
        label={t(record.favorite ? "取消收藏" : "收藏作品")}
        className={record.favorite ? "favorite" : undefined}
        pressed={record.favorite}
        onClick={onFavorite}
      >
        <Heart size={18} aria-hidden fill={record.favorite ? "currentColor" : "none"} />
      </IconButton>
      <IconButton label={t(fullscreen ? "退出全屏" : "全屏阅读")} onClick={onFullscreen}>
        {fullscreen ? <Minimize size={18} aria-hidden /> : <Maximize size={18} aria-hidden />}
      </IconButton>
    </div>
  );
}

export interface ToolbarProps {
  textWork: boolean;
  options: ReadingOptions;
  // A button for each tab of the sidebar; the one it shows is pressed.
  sidebarTabs: readonly Pick<SidebarTab, "id" | "label" | "icon">[];
  sidebarShows: string | null;
  onSidebar: (tab: string) => void;
  searchOpen: boolean;
  onSearch: () => void;
  // Only for works that can be translated.
  onTranslate?: () => void;
  // Page works' direction, spread and strip controls, before the page mode and zoom.
  layoutControls?: ReactNode;
}

export function ReaderToolbar(props: ToolbarProps) {
  const { t } = useLanguage();
  const { sidebarTabs, sidebarShows, onSidebar, searchOpen, onSearch, onTranslate } = props;
  return (
    <div className="reader-toolbar">
      <div className="reader-tools">
        {sidebarTabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            className="reader-tool"
            aria-pressed={sidebarShows === tab.id}
            onClick={() => onSidebar(tab.id)}
          >
            <tab.icon size={16} aria-hidden /> {t(tab.label)}
          </button>
        ))}
        <button type="button" className="reader-tool reader-find" aria-pressed={searchOpen} onClick={onSearch}>
          <SearchIcon size={16} aria-hidden /> {t("查找")}
        </button>
        {onTranslate && (
          <button type="button" className="reader-tool reader-translate" onClick={onTranslate}>
            <Languages size={16} aria-hidden /> {t("翻译作品")}
          </button>
        )}
      </div>
      <div className="reader-tools">
        {props.textWork ? (
          <TextSizeControls options={props.options} />
        ) : (
          <>
            {props.layoutControls}
            <PageControls options={props.options} />
          </>
        )}
      </div>
    </div>
  );
}

function TextSizeControls({ options }: { options: ReadingOptions }) {
  const { t } = useLanguage();
  return (
    <>
      <IconButton label={t("减小文字")} onClick={options.smallerText}>
        <AArrowDown size={18} aria-hidden />
      </IconButton>
      <span className="reader-measure">{`${options.textSize} px`}</span>
      <IconButton label={t("增大文字")} onClick={options.largerText}>
        <AArrowUp size={18} aria-hidden />
      </IconButton>
    </>
  );
}

function PageControls({ options }: { options: ReadingOptions }) {
  const { t } = useLanguage();
  return (
    <>
      <button type="button" className="reader-tool" aria-pressed={options.twoPage} onClick={options.toggleTwoPage}>
        {options.twoPage ? <Columns2 size={16} aria-hidden /> : <File size={16} aria-hidden />}
        {t(options.twoPage ? "双页" : "单页")}
      </button>
      <IconButton label={t("缩小")} onClick={options.zoomOut}>
        <ZoomOut size={18} aria-hidden />
      </IconButton>
      <button type="button" className="reader-measure" title={t("恢复适合页面")} onClick={options.fitPage}>
        {`${Math.round(options.zoom * 100)}%`}
      </button>
      <IconButton label={t("放大")} onClick={options.zoomIn}>
        <ZoomIn size={18} aria-hidden />
      </IconButton>
    </>
  );
}

export function ReaderSearchBar({ search, textWork }: { search: Search; textWork: boolean }) {
  const { t } = useLanguage();
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => field.current?.focus(), []);

  return (
    <>
    <form
      className="reader-search"
      role="search"
      onSubmit={(event) => {
        event.preventDefault();
        search.findNext();
      }}
    >
      <SearchIcon size={16} aria-hidden />
      <input
        ref={field}
        type="search"
        aria-label={t("搜索作品文字")}
        placeholder={t("搜索作品中的文字，按 Enter 跳到下一处…")}
        value={search.query}
        onChange={(event) => search.setQuery(event.target.value)}
      />
      <button type="submit" className="primary-button small" aria-busy={search.searching || undefined}>
        {search.searching && <LoaderCircle className="spin" size={14} aria-hidden />}
        {t("查找下一处")}
      </button>
      <IconButton label={t("关闭查找")} onClick={() => search.setOpen(false)}>
        <X size={16} aria-hidden />
      </IconButton>
    </form>
    {search.list && <SearchResults search={search} list={search.list} textWork={textWork} field={field} />}
    </>
  );
}
