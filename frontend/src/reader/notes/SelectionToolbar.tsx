import { NotebookPen } from "lucide-react";
import { useRef } from "react";
import { createPortal } from "react-dom";

import type { HighlightColor } from "../../bridge/types";
import { useLanguage } from "../../i18n/LanguageContext";
import { longestQuote } from "./anchoring";
import { highlightColors } from "./colors";
import { unplacedStyle, usePlacedNear } from "./usePlacedNear";
import type { TextSelection } from "./useTextSelection";

export interface SelectionToolbarProps {
  selection: TextSelection;
  onHighlight: (color: HighlightColor) => void;
  onNote: () => void;
}

// Offered over a selected passage: a highlight in one of the four colours, or one with a note.
export function SelectionToolbar({ selection, onHighlight, onNote }: SelectionToolbarProps) {
  const { t } = useLanguage();
  const bar = useRef<HTMLDivElement>(null);
  const place = usePlacedNear(bar, selection.rect, true);
  const tooLong = selection.anchor.quote.length > longestQuote;

  return createPortal(
    <div
      ref={bar}
      className="note-toolbar"
      role="toolbar"
      aria-label={t("高亮与笔记")}
      style={place ?? unplacedStyle}
      data-keeps-selection
      // A press here must not take the selection away before the click.
      onMouseDown={(event) => event.preventDefault()}
    >
      {tooLong ? (
        <p className="note-toolbar-message" role="status">
          {t("摘录最多 2000 个字，请缩短选择。")}
        </p>
      ) : (
        <>
          {highlightColors.map(([color, name]) => (
            <button
              key={color}
              type="button"
              className="note-swatch"
              data-color={color}
              aria-label={t("高亮：{0}", t(name))}
              title={t("高亮：{0}", t(name))}
              onClick={() => onHighlight(color)}
            />
          ))}
          <button type="button" className="note-toolbar-note" onClick={onNote}>
            <NotebookPen size={15} aria-hidden /> {t("添加笔记")}
          </button>
        </>
      )}
    </div>,
    document.body,
  );
}
