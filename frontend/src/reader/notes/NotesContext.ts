import { createContext, type MouseEvent, type RefObject, useContext, useEffect, useLayoutEffect } from "react";

import type { Annotation } from "../../bridge/types";
import { locate } from "./anchoring";
import { markAt, type Mark, paintMarks, revealMark } from "./textMarks";
import type { Rect } from "./useTextSelection";

// What the chapters and pages in view need of the work's notes to draw them.
export interface NotesLayer {
  // The highlights of a chapter or page, oldest first; the same list until they change.
  at: (location: number) => readonly Annotation[];
  // A highlight to bring into view once it is drawn.
  focus: string | null;
  onFocused: () => void;
  open: (id: string, rect: Rect) => void;
}

export const NotesContext = createContext<NotesLayer | null>(null);

// Draws the highlights of `location` into the text of `root` (found again by their passage when
// their offsets no longer hold) whenever they, or the text (`version`), change. Gives the click
// handler that opens a highlight.
export function useHighlights(root: RefObject<HTMLElement | null>, location: number, version: unknown) {
  const layer = useContext(NotesContext);
  const records = layer?.at(location);
  const focus = layer?.focus ?? null;
  const onFocused = layer?.onFocused;

  useLayoutEffect(() => {
    const element = root.current;
    if (!element || !records || records.length === 0 || version === null) return;
    const text = element.textContent ?? "";
    const marks: Mark[] = [];
    for (const record of records) {
      const span = locate(text, record);
      if (span) marks.push({ id: record.id, color: record.color, ...span });
    }
    return paintMarks(element, marks);
  }, [root, records, version]);

  useEffect(() => {
    const element = root.current;
    if (!element || focus === null || !records?.some((record) => record.id === focus)) return;
    // After the reader has put the new chapter or page at its start.
    const frame = requestAnimationFrame(() => {
      revealMark(element, focus);
      onFocused?.();
    });
    return () => cancelAnimationFrame(frame);
  }, [root, records, version, focus, onFocused]);

  return (event: MouseEvent) => {
    const mark = markAt(event.target);
    if (!layer || !mark?.dataset.noteId || !(document.getSelection()?.isCollapsed ?? true)) return;
    // A highlight keeps its click: it is not a turn of the page.
    event.stopPropagation();
    const { left, top, width, height } = mark.getBoundingClientRect();
    layer.open(mark.dataset.noteId, { left, top, width, height });
  };
}
