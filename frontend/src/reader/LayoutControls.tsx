import { ArrowRightLeft, BookOpen, GalleryHorizontal } from "lucide-react";

import { useLanguage } from "../i18n/LanguageContext";
import type { ReadingPreferences } from "./useReaderPreferences";

export interface LayoutControlsProps {
  preferences: ReadingPreferences;
  // The spread offset matters only when two pages stand side by side.
  twoPage: boolean;
}

// The work's own way of being read: the direction pages turn, how spreads pair, and the strip of
// page thumbnails. Each button names the current choice, as the page-mode button does.
export function LayoutControls({ preferences, twoPage }: LayoutControlsProps) {
  const { t } = useLanguage();
  const cover = preferences.offset === "cover";
  return (
    <>
      <button
        type="button"
        className="reader-tool"
        title={t("翻页方向")}
        aria-pressed={preferences.rtl}
        onClick={preferences.toggleDirection}
      >
        <ArrowRightLeft size={16} aria-hidden />
        {t(preferences.rtl ? "从右到左" : "从左到右")}
      </button>
      {twoPage && (
        <button
          type="button"
          className="reader-tool"
          title={t("跨页配对移动一页")}
          aria-pressed={cover}
          onClick={preferences.toggleOffset}
        >
          <BookOpen size={16} aria-hidden />
          {t(cover ? "封面单独" : "无偏移")}
        </button>
      )}
      <button type="button" className="reader-tool" aria-pressed={preferences.strip} onClick={preferences.toggleStrip}>
        <GalleryHorizontal size={16} aria-hidden />
        {t("缩略图")}
      </button>
    </>
  );
}
