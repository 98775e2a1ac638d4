import "./layout.css";

import { ChevronLeft, ChevronRight, NotebookText } from "lucide-react";
import { forwardRef, type ReactNode } from "react";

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
  // Pages turn right to left: the bar is mirrored, next on the left.
  rightToLeft?: boolean;
  // The thumbnail strip, above the bar's row.
  strip?: ReactNode;
  className: string;
}

export const ReaderBottomBar = forwardRef<HTMLElement, BottomBarProps>(function ReaderBottomBar(
  { textWork, position, total, study, rightToLeft = false, strip, className },
  ref,
) {
  const { t } = useLanguage();
  const Back = rightToLeft ? ChevronRight : ChevronLeft;
  const Forward = rightToLeft ? ChevronLeft : ChevronRight;
  return (
    <footer ref={ref} className={rightToLeft ? `${className} rtl` : className}>
      {strip}
      <span className="reader-motto">{textWork ? t("专注阅读 / TEXT MODE") : t("READ. EXPLORE. REPEAT.")}</span>
      <nav className="reader-pager">
        <IconButton
          label={t(textWork ? "上一章" : "上一页")}
          disabled={total === null || position.position <= 1}
          onClick={position.previous}
        >
          <Back size={18} aria-hidden />
        </IconButton>
        <span className="reader-page-numbers">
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
        </span>
        <IconButton
          label={t(textWork ? "下一章" : "下一页")}
          disabled={total === null || position.position >= total}
          onClick={position.next}
        >
          <Forward size={18} aria-hidden />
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
