import "./library.css";

import { ArrowRight, Clock, Heart, Library as LibraryIcon, Upload, type LucideIcon } from "lucide-react";
import { type ReactNode, useId, useMemo } from "react";

import { useLanguage } from "../i18n/LanguageContext";
import { categoryLabel } from "../i18n/translate";
import { CategorySymbol } from "../ui/CategorySymbol";
import { BookCard } from "./BookCard";
import { useLibrary } from "../lib/libraryContext";
import { categoryCounts, homeShelf, recentWorks } from "./listing";

// The brand geometry (public/art/brand-geometry.svg) in the theme's ink: rings, an arch, slanted
// bars and a dot grid.
function BrandGeometry() {
  const dots = useId();
  return (
    <svg className="home-hero-art" viewBox="0 0 1600 1000" preserveAspectRatio="xMidYMid slice" aria-hidden>
      <defs>
        <pattern id={dots} width="28" height="28" patternUnits="userSpaceOnUse">
          <circle cx="14" cy="14" r="2.2" fill="currentColor" fillOpacity=".16" />
        </pattern>
      </defs>
      <g fill="none" stroke="currentColor" strokeOpacity=".08" strokeWidth="1.5">
        <circle cx="1260" cy="210" r="300" />
        <circle cx="120" cy="1000" r="360" />
        <path d="M300 560L667 1000" />
      </g>
      <path
        fill="currentColor"
        fillOpacity=".05"
        d="M1020-30H1260A240 240 0 0 1 1260 450H1110L1044 370H1260A160 160 0 0 0 1260 50H1020Z"
      />
      <g className="home-hero-accent">
        <path fillOpacity=".16" d="M1150 480H1250L1682 1000H1582Z" />
        <path fillOpacity=".08" d="M1030 650H1066L1357 1000H1321Z" />
        <path fillOpacity=".1" d="M-180 1000A300 300 0 0 1 420 1000H340A220 220 0 0 0-100 1000Z" />
        <circle cx="1048" cy="422" r="8" fillOpacity=".5" />
      </g>
      <rect x="66" y="66" width="168" height="112" fill={`url(#${dots})`} />
    </svg>
  );
}

function Hero() {
  const { actions } = useLibrary();
  const { t } = useLanguage();
  return (
    <section className="home-hero">
      <BrandGeometry />
      <div className="home-hero-text">
        <p className="view-label">{t("YOUR LIBRARY")}</p>
        <h1>
          {t("你的书库，")}
          <br />
          {t("从这里开始")}
          <span className="home-hero-stop">{t("。")}</span>
        </h1>
        <p>{t("导入 PDF / EPUB / CBZ 等多种格式。")}</p>
        <p>{t("管理收藏，接着上次的位置阅读。")}</p>
        <button type="button" className="primary-button" onClick={actions.openImport}>
          <Upload size={16} aria-hidden />
          {t("导入作品")}
        </button>
      </div>
    </section>
  );
}

function QuickCard({ icon: Icon, title, line, onClick }: { icon: LucideIcon; title: string; line: string; onClick: () => void }) {
  return (
    <button type="button" className="quick-card" onClick={onClick}>
      <span className="quick-card-icon">
        <Icon size={18} aria-hidden />
      </span>
      <span className="quick-card-words">
        <span className="quick-card-title">{title}</span>
        <span className="quick-card-line">{line}</span>
      </span>
    </button>
  );
}

function QuickCards() {
  const { actions } = useLibrary();
  const { t } = useLanguage();
  return (
    <nav className="quick-cards" aria-label={t("首页")}>
      <QuickCard icon={Upload} title={t("导入文件")} line={t("PDF、EPUB 及更多")} onClick={actions.openImport} />
      <QuickCard icon={Clock} title={t("最近阅读")} line={t("从上次的位置继续")} onClick={() => actions.navigate("recent")} />
      <QuickCard icon={LibraryIcon} title={t("书库")} line={t("浏览全部作品")} onClick={() => actions.navigate("library")} />
      <QuickCard icon={Heart} title={t("我的收藏")} line={t("快速找到重要内容")} onClick={() => actions.navigate("favorites")} />
    </nav>
  );
}

function SectionHeader({ title, line, children }: { title: string; line: string; children?: ReactNode }) {
  return (
    <header className="section-header">
      <div>
        <h2>{title}</h2>
        <p className="muted">{line}</p>
      </div>
      {children}
    </header>
  );
}

function ReadingSection() {
  const { snapshot, actions } = useLibrary();
  const { t } = useLanguage();
  const { books } = snapshot;
  const hasHistory = useMemo(() => recentWorks(books).length > 0, [books]);
  const shelf = useMemo(() => homeShelf(books), [books]);
  return (
    <section className="home-section">
      <SectionHeader
        title={hasHistory ? t("继续阅读") : t("开始阅读")}
        line={hasHistory ? t("从上次的位置，直接继续。") : t("你的内容，现在打开。")}
      >
        <button
          type="button"
          className="link-button"
          onClick={() => actions.navigate(hasHistory ? "recent" : "library")}
        >
          {t("查看全部")}
          <ArrowRight size={14} aria-hidden />
        </button>
      </SectionHeader>
      {books.length === 0 ? (
        <div className="empty-state">
          <h3>{t("建立你的书库")}</h3>
          <p className="muted">{t("导入文档，支持多种阅读格式。")}</p>
          <button type="button" className="primary-button" onClick={actions.openImport}>
            <Upload size={16} aria-hidden />
            {t("导入第一本作品")}
          </button>
        </div>
      ) : (
        <ul className="book-grid home-shelf">
          {shelf.map((book) => (
            <li key={book.id}>
              <BookCard book={book} layout="grid" />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function CategorySection() {
  const { snapshot, actions } = useLibrary();
  const { locale, t } = useLanguage();
  const categories = useMemo(() => categoryCounts(snapshot), [snapshot]);
  return (
    <section className="home-section">
      <SectionHeader title={t("分类")} line={t("杂志、漫画、书籍，各有归处。")} />
      <ul className="category-cards">
        {categories.map(({ category, works, series }) => (
          <li key={category}>
            <button type="button" className="category-card" onClick={() => actions.navigate("categories", category)}>
              <span className="category-card-symbol">
                <CategorySymbol category={category} size={22} />
              </span>
              <span className="category-card-name">{categoryLabel(locale, category)}</span>
              <span className="category-card-count">{t("{0} 本作品 · {1} 个子分类", works, series)}</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

// The home view: the hero, the quick cards, the shelf to continue or start reading, and the
// categories.
export function HomeView() {
  return (
    <div className="library-view home-view">
      <Hero />
      <QuickCards />
      <ReadingSection />
      <CategorySection />
    </div>
  );
}
