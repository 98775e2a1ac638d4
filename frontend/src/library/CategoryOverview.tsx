import { FolderPlus, Pencil, Plus } from "lucide-react";
import { type CSSProperties, useMemo } from "react";

import type { BookSummary, Series } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import type { Locale } from "../i18n/locales";
import { categoryLabel } from "../i18n/translate";
import { CategorySymbol } from "../ui/CategorySymbol";
import { CoverTile } from "../ui/CoverTile";
import { useLibrary } from "../lib/libraryContext";
import { titleCollator } from "./listing";
import { stackHash, stackPlacement } from "./stack";
import "./categories.css";

const stackSize = 3;

// Maps, not objects: a category named like an object's own property must find nothing.
const hints = new Map([
  ["杂志", "按刊名或主题建立子分类，各期杂志集中收录。"],
  ["漫画", "按作品或题材建立子分类，各卷漫画连续阅读。"],
]);
const otherHint = "按作者、主题或丛书建立子分类，整理你的藏书。";

const countTexts = new Map([
  ["杂志", "{0} 期"],
  ["漫画", "{0} 卷"],
]);
const otherCountText = "{0} 本";

interface SeriesShelf {
  series: Series;
  works: number;
  // The three newest works by date added, the oldest of them first (at the bottom of the stack).
  covers: BookSummary[];
}

interface CategoryShelves {
  series: SeriesShelf[];
  unassigned: { works: number; covers: BookSummary[] };
}

// Time stamps compare as text.
function byAddedNewestFirst(a: BookSummary, b: BookSummary): number {
  if (a.addedAt === b.addedAt) return 0;
  return a.addedAt < b.addedAt ? 1 : -1;
}

function newestCovers(works: readonly BookSummary[]): BookSummary[] {
  return [...works].sort(byAddedNewestFirst).slice(0, stackSize).reverse();
}

// One pass over the library: the category's works by series, and those in none.
function categoryShelves(
  books: readonly BookSummary[],
  allSeries: readonly Series[],
  category: string,
  locale: Locale,
): CategoryShelves {
  const bySeries = new Map<string, BookSummary[]>();
  const unassigned: BookSummary[] = [];
  for (const book of books) {
    if (book.category !== category) continue;
    if (!book.seriesId) {
      unassigned.push(book);
      continue;
    }
    const works = bySeries.get(book.seriesId);
    if (works) works.push(book);
    else bySeries.set(book.seriesId, [book]);
  }
  const collator = titleCollator(locale);
  const series = allSeries
    .filter((each) => each.category === category)
    .sort((a, b) => collator.compare(a.name, b.name))
    .map((each) => {
      const works = bySeries.get(each.id) ?? [];
      return { series: each, works: works.length, covers: newestCovers(works) };
    });
  return { series, unassigned: { works: unassigned.length, covers: unassigned.slice(0, stackSize) } };
}

// The category view without a series chosen: its series as tiles of stacked covers, and the works
// that belong to none.
export function CategoryOverview() {
  const { snapshot, filters, actions } = useLibrary();
  const { locale } = useLanguage();
  const category = filters.category;
  const shelves = useMemo(
    () => categoryShelves(snapshot.books, snapshot.series, category, locale),
    [snapshot.books, snapshot.series, category, locale],
  );
  const empty = shelves.series.length === 0 && shelves.unassigned.works === 0;
  const create = () => actions.openSeriesEditor({ category });

  return (
    <section className="category-overview">
      <OverviewHeading category={category} seriesCount={shelves.series.length} onCreate={create} />
      {empty ? (
        <EmptyOverview category={category} onCreate={create} />
      ) : (
        <ul className="series-tiles">
          {shelves.series.map((shelf) => (
            <li key={shelf.series.id}>
              <SeriesTile category={category} shelf={shelf} />
            </li>
          ))}
          {shelves.unassigned.works > 0 && (
            <li>
              <UnassignedTile category={category} works={shelves.unassigned.works} covers={shelves.unassigned.covers} />
            </li>
          )}
        </ul>
      )}
    </section>
  );
}

function OverviewHeading({
  category,
  seriesCount,
  onCreate,
}: {
  category: string;
  seriesCount: number;
  onCreate: () => void;
}) {
  const { locale, t } = useLanguage();
  return (
    <header className="category-heading">
      <div>
        <p className="category-kicker">{t("LIBRARY / CATEGORIES")}</p>
        <h1>
          {categoryLabel(locale, category)} <span className="category-count">{seriesCount}</span>
        </h1>
        <p className="muted">{t(hints.get(category) ?? otherHint)}</p>
      </div>
      <button type="button" className="primary-button" onClick={onCreate}>
        <Plus size={16} aria-hidden /> {t("新建子分类")}
      </button>
    </header>
  );
}

function EmptyOverview({ category, onCreate }: { category: string; onCreate: () => void }) {
  const { locale, t } = useLanguage();
  return (
    <div className="category-empty">
      <FolderPlus size={30} aria-hidden />
      <h2>{t("还没有子分类")}</h2>
      <p className="muted">
        {t("为{0}创建一个子分类，按刊名、作品或主题整理。", categoryLabel(locale, category))}
      </p>
      <button type="button" className="secondary-button" onClick={onCreate}>
        <Plus size={16} aria-hidden /> {t("新建子分类")}
      </button>
    </div>
  );
}

function SeriesTile({ category, shelf }: { category: string; shelf: SeriesShelf }) {
  const { actions } = useLibrary();
  const { locale, t } = useLanguage();
  const { series, works, covers } = shelf;
  const count = String(works).padStart(2, "0");
  return (
    <div className="series-tile">
      <button
        type="button"
        className="series-open"
        aria-label={t("打开 {0} 子分类", series.name)}
        onClick={() => actions.setFilters({ series: series.id, sort: "title" })}
      >
        {covers.length > 0 ? (
          <CoverStack category={category} seriesKey={series.id} covers={covers} />
        ) : (
          <span className="cover-stack empty-cover" aria-hidden>
            <CategorySymbol category={category} size={30} />
            <span>{series.name}</span>
          </span>
        )}
        <span className="series-name">{series.name}</span>
        <span className="series-meta">
          {categoryLabel(locale, category)} · {t(countTexts.get(category) ?? otherCountText, count)}
        </span>
        {works === 0 && <span className="series-waiting">{t("等待添加作品")}</span>}
      </button>
      <button
        type="button"
        className="icon-button series-edit"
        aria-label={t("编辑 {0} 子分类", series.name)}
        onClick={() => actions.openSeriesEditor({ category, series })}
      >
        <Pencil size={14} aria-hidden />
      </button>
    </div>
  );
}

function UnassignedTile({ category, works, covers }: { category: string; works: number; covers: BookSummary[] }) {
  const { actions } = useLibrary();
  const { locale, t } = useLanguage();
  return (
    <div className="series-tile unassigned">
      <button type="button" className="series-open" onClick={() => actions.setFilters({ series: "未分系列" })}>
        <CoverStack category={category} seriesKey="unassigned" covers={covers} />
        <span className="series-name">{t("未分类作品")}</span>
        <span className="series-meta">
          {categoryLabel(locale, category)} · {t("{0} 本作品", works)}
        </span>
        <span className="series-waiting">{t("可在作品详情中归档")}</span>
      </button>
    </div>
  );
}

// CSS variables of one magazine cover: where it rests and where it goes while the tile is fanned.
function placementStyle(hash: number, k: number, n: number): CSSProperties {
  const rest = stackPlacement(hash, k, n, false);
  const fanned = stackPlacement(hash, k, n, true);
  return {
    "--rest-x": `${rest.x}px`,
    "--rest-y": `${rest.y}px`,
    "--rest-tilt": `${rest.tilt}deg`,
    "--fan-x": `${fanned.x}px`,
    "--fan-y": `${fanned.y}px`,
    "--fan-tilt": `${fanned.tilt}deg`,
    "--fan-delay": `${fanned.delay}ms`,
  } as CSSProperties;
}

// Magazines lie loosely on each other and fan out; other categories only stack. The tile's texts
// name it, so the covers stay out of its accessible name.
function CoverStack({ category, seriesKey, covers }: { category: string; seriesKey: string; covers: BookSummary[] }) {
  const { actions } = useLibrary();
  const loose = category === "杂志";
  return (
    <span className={loose ? "cover-stack loose" : "cover-stack"} aria-hidden>
      {covers.map((book, k) => (
        <span
          key={book.id}
          className="stack-cover"
          style={
            loose
              ? placementStyle(stackHash(seriesKey, book.id), k, covers.length)
              : ({ "--layer": k - (covers.length - 1) } as CSSProperties)
          }
        >
          <CoverTile book={book} size="tile" onCover={actions.applySummary} />
        </span>
      ))}
    </span>
  );
}
