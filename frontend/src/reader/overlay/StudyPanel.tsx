import { useEffect, useRef, useState } from "react";

import type { Entry } from "../../bridge/types";
import { useLanguage } from "../../i18n/LanguageContext";
import { entryKey } from "./entries";
import "./overlay.css";
import { reflowParagraphs } from "./reflowParagraphs";

export interface StudyPanelProps {
  // The pages in view: one, or two side by side.
  pages: { number: number; entries: Entry[] }[];
  selectedKey: string | null;
  regionsShown: boolean;
  onRegionsShown: (on: boolean) => void;
}

type View = "both" | "translated" | "original";

const views: readonly (readonly [View, string])[] = [
  ["both", "对照"],
  ["translated", "只看译文"],
  ["original", "只看原文"],
];

function Paragraphs({ text, empty }: { text: string; empty: string }) {
  const paragraphs = reflowParagraphs(text);
  if (paragraphs.length === 0) return <p className="overlay-empty">{empty}</p>;
  return paragraphs.map((paragraph, index) => <p key={index}>{paragraph}</p>);
}

// The side panel "本页译文": every original and translated text of the pages in view, in order.
export function StudyPanel({ pages, selectedKey, regionsShown, onRegionsShown }: StudyPanelProps) {
  const { t } = useLanguage();
  const [view, setView] = useState<View>("both");
  const selected = useRef<HTMLElement>(null);

  useEffect(() => {
    selected.current?.scrollIntoView({ block: "nearest" });
  }, [selectedKey]);

  const first = pages[0]?.number ?? 1;
  const last = pages.at(-1)?.number ?? first;
  const count = pages.reduce((sum, page) => sum + page.entries.length, 0);
  const twoPages = pages.length > 1;

  return (
    <aside className="study-panel" aria-label={t("本页原文与译文")}>
      <header className="study-panel-head">
        <h2>{t("本页译文")}</h2>
        <p>
          <span>{twoPages ? t("第 {0}–{1} 页", first, last) : t("第 {0} 页", first)}</span>
          <span>{t("{0} 段对照", count)}</span>
        </p>
      </header>
      {count === 0 ? (
        <div className="study-panel-empty">
          <strong>{t("本页还没有对照文本")}</strong>
          <p>{t("有译文时，这里会按阅读顺序展示本页的所有原文和译文。")}</p>
        </div>
      ) : (
        <>
          <div className="study-panel-controls">
            <div className="study-panel-views" role="group" aria-label={t("对照显示方式")}>
              {views.map(([value, label]) => (
                <button key={value} type="button" aria-pressed={view === value} onClick={() => setView(value)}>
                  {t(label)}
                </button>
              ))}
            </div>
            <label className="study-panel-toggle">
              <input
                type="checkbox"
                checked={regionsShown}
                onChange={(event) => onRegionsShown(event.currentTarget.checked)}
              />
              {t("点击正文显示译文悬浮框")}
            </label>
          </div>
          <div className="study-panel-list">
            {pages.map((page) => (
              <section key={page.number} aria-label={t("第 {0} 页对照", page.number)}>
                {twoPages && <h3 className="study-panel-page">{t("第 {0} 页", page.number)}</h3>}
                {page.entries.map((entry, index) => {
                  const key = entryKey(page.number, index);
                  const isSelected = key === selectedKey;
                  return (
                    <article
                      key={key}
                      ref={isSelected ? selected : undefined}
                      className={isSelected ? "study-entry selected" : "study-entry"}
                      aria-current={isSelected || undefined}
                    >
                      <span className="study-entry-number">{String(index + 1).padStart(2, "0")}</span>
                      {view !== "original" && (
                        <div className="study-entry-text">
                          <h4>{t("译文")}</h4>
                          <Paragraphs text={entry.translated} empty={t("暂无译文")} />
                        </div>
                      )}
                      {view !== "translated" && (
                        <div className="study-entry-text original">
                          <h4>{t("原文")}</h4>
                          <Paragraphs text={entry.original} empty={t("暂无原文")} />
                        </div>
                      )}
                    </article>
                  );
                })}
              </section>
            ))}
          </div>
        </>
      )}
    </aside>
  );
}
