import { Minus, Square, X } from "lucide-react";
import type { MouseEvent } from "react";

import { startWindowDrag } from "../bridge/host";
import { reader } from "../bridge/reader";
import { useLanguage } from "../i18n/LanguageContext";

// The frameless window's own title strip: its free area moves the window.
export function TitleStrip() {
  const { t } = useLanguage();
  const onStrip = (event: MouseEvent<HTMLElement>) => !(event.target as HTMLElement).closest("button");
  return (
    <header
      className="title-strip"
      onMouseDown={(event) => {
        if (event.button === 0 && onStrip(event)) startWindowDrag();
      }}
      onDoubleClick={(event) => {
        if (onStrip(event)) reader.maximize();
      }}
    >
      <span className="title-strip-name">{t("Vellora")}</span>
      <div className="window-buttons">
        <button type="button" aria-label={t("最小化")} title={t("最小化")} onClick={() => reader.minimize()}>
          <Minus size={14} aria-hidden />
        </button>
        <button type="button" aria-label={t("最大化或还原")} title={t("最大化或还原")} onClick={() => reader.maximize()}>
          <Square size={12} aria-hidden />
        </button>
        <button type="button" className="close" aria-label={t("关闭")} title={t("关闭")} onClick={() => reader.close()}>
          <X size={14} aria-hidden />
        </button>
      </div>
    </header>
  );
}
