import { type RefObject, useMemo, useState } from "react";

import { reader } from "../bridge/reader";
import type { BookDetail, BookSummary, ReaderSettings } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { useContentsReadAhead } from "./ContentsPanel";
import { useNotes } from "./notes/useNotes";
import { canTranslate, pageEntries } from "./overlay/entries";
import { useOverlay } from "./overlay/useOverlay";
import { createPdfThumbnails } from "./pdfThumbnails";
import { useBookmarks } from "./useBookmarks";
import { useFitBox } from "./useFitBox";
import { useFullscreen } from "./useFullscreen";
import { useOpenedBook } from "./useOpenedBook";
import { usePageShapes, useShapeProbes } from "./usePageShapes";
import { usePageTurnGestures } from "./usePageTurnGestures";
import { usePanels } from "./usePanels";
import { usePosition } from "./usePosition";
import { type EscapeTarget, escapeTarget, useReaderKeys } from "./useReaderKeys";
import { useReaderPreferences } from "./useReaderPreferences";
import { useReadingOptions } from "./useReadingOptions";
import { useSearch } from "./useSearch";
import { useWorkSession } from "./useWorkSession";

export interface ReaderInputs {
  book: BookSummary;
  settings: ReaderSettings;
  onClose: () => void;
  // Every record the host returns while reading, so the library stays current.
  onUpdate: (summary: BookSummary) => void;
  // Opens the translation dialog at once.
  openTranslation?: boolean;
}

export interface ReaderElements {
  reader: RefObject<HTMLElement | null>;
  top: RefObject<HTMLElement | null>;
  bottom: RefObject<HTMLElement | null>;
  content: RefObject<HTMLElement | null>;
}

// Until the work is loaded, its format tells whether it is read by chapters.
const textFormats = new Set(["EPUB", "TXT", "MD"]);

function hasTranslation(detail: BookDetail | null): boolean {
  if (!detail) return false;
  const onImages = detail.pages?.some((page) => page.entries.length > 0) ?? false;
  return onImages || (detail.translationPages?.some((page) => (page.entries?.length ?? 0) > 0) ?? false);
}

// The pages whose shapes decide how the spreads near the position pair.
function pagesAround(shown: readonly number[]): number[] {
  const first = shown[0]! - 2;
  return Array.from({ length: shown.length + 5 }, (_, index) => first + index);
}

// Everything the reading screen holds, from the opened work to the panels on screen.
export function useReader(inputs: ReaderInputs, elements: ReaderElements) {
  const { t, errorText } = useLanguage();
  const session = useWorkSession(inputs.book, inputs.onUpdate);
  const fullscreen = useFullscreen(elements);
  const opened = useOpenedBook({ bookId: inputs.book.id, onRecord: session.apply });
  const { detail, loaded } = opened;
  const options = useReadingOptions(inputs.settings.fontSize);
  const preferences = useReaderPreferences(session);
  const kind = loaded?.kind ?? null;
  const textWork = kind ? kind === "text" : textFormats.has(session.record.format);
  // Direction and spreads belong to page works; chapters always read on downwards.
  const rightToLeft = preferences.rtl && !textWork;
  const shapes = usePageShapes(loaded);
  const position = usePosition({
    session,
    detail,
    loaded,
    twoPage: options.twoPage,
    offset: preferences.offset,
    isWide: shapes.isWide,
    contentArea: elements.content,
  });
  useShapeProbes(loaded, options.twoPage ? pagesAround(position.shown) : [], shapes);
  const pdfThumbnails = useMemo(() => (loaded?.kind === "pdf" ? createPdfThumbnails(loaded.pdf) : null), [loaded]);
  const fit = useFitBox(elements.content);
  const translatable = canTranslate(session.record.format);
  const [translating, setTranslating] = useState(inputs.openTranslation === true && translatable);
  const overlay = useOverlay([
    position.shown.join(),
    options.zoom,
    options.twoPage,
    rightToLeft,
    fullscreen.on,
    translating,
  ]);
  const panels = usePanels(overlay, "contents");
  useContentsReadAhead(loaded);

  const entriesOf = (page: number) => pageEntries(detail, kind, page);
  const notes = useNotes({ session, loaded, textWork, position: position.position, goTo: position.goTo });
  const bookmarks = useBookmarks({ session, position: position.position, loaded: loaded !== null, textWork });
  const search = useSearch({
    session,
    loaded,
    position: position.position,
    goTo: position.goTo,
    entriesOf,
    revealRegions: kind === "image" || (kind === "pdf" && (detail?.translationPages?.length ?? 0) > 0),
    showRegions: () => overlay.setRegionsShown(true),
  });

  // A translation was stored: show its regions at once, with the study panel beside the pages.
  const applyTranslation = async (summary: BookSummary) => {
    setTranslating(false);
    try {
      await opened.reloadDetail();
    } catch (failure) {
      session.notify(errorText(failure, "操作未完成"));
      return;
    }
    session.apply(summary);
    overlay.setRegionsShown(true);
    overlay.clearSelection();
    overlay.setStudyOpen(true);
    session.notify(t("译文已就绪，可点击正文或在侧栏查看。"));
  };

  // Leaving always asks the host to leave full screen first, without waiting for its answer.
  const exit = () => {
    reader.fullscreen(false).catch(() => {});
    inputs.onClose();
  };

  const closers: Record<EscapeTarget, () => void> = {
    bubble: overlay.clearSelection,
    search: () => search.setOpen(false),
    study: () => overlay.setStudyOpen(false),
    bookmarks: panels.closeSidebar,
    fullscreen: fullscreen.leave,
    reader: exit,
  };
  const openLayers = {
    bubble: overlay.selection !== null,
    search: search.open,
    study: overlay.studyOpen,
    bookmarks: panels.sidebarOpen,
    fullscreen: fullscreen.on,
  };
  useReaderKeys({
    escape: () => closers[escapeTarget(openLayers)](),
    tab: fullscreen.showChromes,
    next: position.next,
    previous: position.previous,
    toggleFullscreen: fullscreen.toggle,
    addBookmark: bookmarks.add,
    rightToLeft,
  });
  const gestures = usePageTurnGestures({
    enabled: loaded !== null && !textWork,
    rightToLeft,
    next: position.next,
    previous: position.previous,
    bubbleOpen: overlay.selection !== null,
  });

  return {
    session,
    fullscreen,
    opened,
    options,
    position,
    fit,
    overlay,
    panels,
    textWork,
    preferences,
    rightToLeft,
    shapes,
    pdfThumbnails,
    gestures,
    entriesOf,
    bookmarks,
    notes,
    search,
    exit,
    contentArea: elements.content,
    translation: { available: translatable, open: translating, setOpen: setTranslating, apply: applyTranslation },
    // The "本页译文" button, for works that can be translated or already are.
    studyAvailable: translatable || hasTranslation(detail),
  };
}

export type Reading = ReturnType<typeof useReader>;
