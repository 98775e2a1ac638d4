import { X } from "lucide-react";
import { useEffect, useEffectEvent, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

import { useLanguage } from "../../i18n/LanguageContext";
import "./overlay.css";
import { placePopover } from "./placement";
import { reflowParagraphs } from "./reflowParagraphs";
import type { RegionSelection } from "./types";

export interface RegionPopoverProps {
  selection: RegionSelection;
  // The reader's scrolling content area: scrolling it moves the region away from the bubble.
  scrollArea: HTMLElement | null;
  onClose: () => void;
}

// The floating bubble with a clicked region's translation and, folded, its original text.
export function RegionPopover({ selection, scrollArea, onClose }: RegionPopoverProps) {
  const { t } = useLanguage();
  const bubble = useRef<HTMLElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const close = useEffectEvent(onClose);

  useLayoutEffect(() => {
    const element = bubble.current;
    if (!element) return;
    const update = () =>
      setPlace(
        placePopover(
          selection.rect,
          { width: element.offsetWidth, height: element.offsetHeight },
          { width: window.innerWidth, height: window.innerHeight },
        ),
      );
    update();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(update);
    observer.observe(element);
    return () => observer.disconnect();
  }, [selection.rect]);

  useEffect(() => {
    closeButton.current?.focus({ preventScroll: true });
  }, [selection]);

  useEffect(() => {
    // Presses on regions and labelled buttons select instead: the bubble moves, it does not close.
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target;
      if (target instanceof Node && bubble.current?.contains(target)) return;
      if (target instanceof Element && target.closest("[data-overlay-target]")) return;
      close();
    };
    const onMoved = () => close();
    document.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("resize", onMoved);
    scrollArea?.addEventListener("scroll", onMoved, { passive: true });
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("resize", onMoved);
      scrollArea?.removeEventListener("scroll", onMoved);
    };
  }, [scrollArea]);

  const translated = reflowParagraphs(selection.entry.translated);
  const original = reflowParagraphs(selection.entry.original);
  return createPortal(
    <section ref={bubble} className="region-popover" role="dialog" aria-label={t("区域译文")} style={place ?? undefined}>
      <header className="region-popover-head">
        <h3>{t("译文")}</h3>
        <button
          ref={closeButton}
          type="button"
          className="icon-button"
          aria-label={t("关闭译文")}
          title={t("关闭译文")}
          onClick={onClose}
        >
          <X size={14} aria-hidden />
        </button>
      </header>
      {translated.length > 0 ? (
        translated.map((paragraph, index) => <p key={index}>{paragraph}</p>)
      ) : (
        <p className="overlay-empty">{t("这个区域暂无译文。")}</p>
      )}
      {original.length > 0 && (
        <details className="region-popover-original">
          <summary>{t("查看原文")}</summary>
          {original.map((paragraph, index) => (
            <p key={index}>{paragraph}</p>
          ))}
        </details>
      )}
    </section>,
    document.body,
  );
}
