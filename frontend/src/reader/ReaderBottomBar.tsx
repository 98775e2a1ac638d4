import { ChevronLeft, ChevronRight, NotebookText } from "lucide-react";
import { forwardRef } from "react";

import { useLanguage } from "../i18n/LanguageContext";
import { IconButton } from "./IconButton";
import type { Position } from "./usePosition";

export interface BottomBarProps {
  textWork: boolean;
  position: Position;
  // Unknown until the work is loaded.
  total: number | null;
  // The "本页译文" button, where it applies.
  study?: { open: boolean; onToggle: () => void };
  className: string;
}

export const ReaderBottomBar = forwardRef<HTMLElement, BottomBarProps>(function ReaderBottomBar(
  { textWork, position, total, study, className },
  ref,
) {
  const { t } = useLanguage();
  return (
    <footer ref={ref} className={className}>
      <span className="reader-motto">{textWork ? t("专注阅读 / TEXT MODE") : t("READ. EXPLORE. REPEAT.")}</span>
      <nav className="reader-pager">
        <IconButton
          label={t(textWork ? "上一章" : "上一页")}
          disabled={total === null || position.position <= 1}
          onClick={position.previous}
        >
          <ChevronLeft size={18} aria-hidden />
        </IconButton>
        <input
          className="reader-page-field"
          inputMode="numeric"
          aria-label={t("当前页码")}
          value={position.field}
          onChange={(event) => position.typeField(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") position.commitField();
          }}
          onBlur={position.commitField}
        />
        <span className="reader-page-total">
          / {total ?? "—"} {t(textWork ? "章" : "页")}
        </span>
        <IconButton
          label={t(textWork ? "下一章" : "下一页")}
          disabled={total === null || position.position >= total}
          onClick={position.next}
        >
          <ChevronRight size={18} aria-hidden />
        </IconButton>
      </nav>
      <div className="reader-bottom-end">
        {study && (
          <button type="button" className="reader-tool" aria-pressed={study.open} onClick={study.onToggle}>
            <NotebookText size={16} aria-hidden /> {t("本页译文")}
          </button>
        )}
      </div>
    </footer>
  );
});
