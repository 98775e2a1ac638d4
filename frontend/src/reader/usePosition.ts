import { type RefObject, useEffect, useState } from "react";

import type { ChapterPlace, LoadedBook } from "../books/types";
import type { BookDetail } from "../bridge/types";
import { markMatch, placeRange, scrollToRange } from "./chapterPlaces";
import { nextStop, previousStop, type SpreadOffset, spreadAt, type Stop } from "./spreads";
import { useLatest } from "./useLatest";
import type { WorkSession } from "./useWorkSession";

export function clampPage(page: number, total: number): number {
  const whole = Number.isFinite(page) ? Math.floor(page) : 1;
  return Math.min(Math.max(1, whole), Math.max(1, total));
}

export interface PositionOptions {
  session: WorkSession;
  detail: BookDetail | null;
  loaded: LoadedBook | null;
  twoPage: boolean;
  // How two-page spreads pair, and which pages stand alone in them.
  offset: SpreadOffset;
  isWide: (page: number) => boolean;
  // Scrolled back to its top-left corner on every move.
  contentArea: RefObject<HTMLElement | null>;
}

export interface Position {
  // 1-based page or chapter.
  position: number;
  // The pages in view, in page order: the position and, in two-page mode, its partner if it has one.
  shown: number[];
  // What the page number box shows.
  field: string;
  typeField: (text: string) => void;
  commitField: () => void;
  // With a place, also scrolls the chapter there.
  goTo: (page: number, place?: ChapterPlace) => void;
  next: () => void;
  previous: () => void;
}

type SavingOptions = Pick<PositionOptions, "session" | "loaded" | "contentArea"> & { position: number };

// Saves every position the reader shows, one host call per move, so the library's progress and
// last-read time follow each turn of a page; the first save comes right after loading.
function usePositionSaving({ session, loaded, contentArea, position }: SavingOptions) {
  const save = useLatest(session.save);

  useEffect(() => {
    const element = contentArea.current;
    if (element) {
      element.scrollTop = 0;
      element.scrollLeft = 0;
    }
    if (loaded) save.current({ total: loaded.total, page: position });
  }, [position, loaded, contentArea, save]);
}

// A jump to a page or chapter from a list (contents, search results).
interface Jump {
  page: number;
  place?: ChapterPlace;
}

// Scrolls the chapter to the place of the last jump, after the move has scrolled the content area
// back to its start; a search match stays marked until the reader moves on.
function useJumpScrolling(jump: Jump | null, position: number, contentArea: PositionOptions["contentArea"]) {
  useEffect(() => {
    const area = contentArea.current;
    if (!jump || jump.page !== position || !area) return;
    const body = area.querySelector(".reader-chapter-body");
    const range = jump.place && body ? placeRange(body, jump.place) : null;
    if (!range) {
      area.scrollTop = 0;
      return;
    }
    const match = jump.place !== undefined && "offset" in jump.place;
    scrollToRange(area, range, { match });
    return match ? markMatch(range) : undefined;
  }, [jump, position, contentArea]);
}

export function usePosition(options: PositionOptions): Position {
  const { session, detail, loaded, twoPage, offset, isWide, contentArea } = options;
  const [position, setPosition] = useState(() => Math.max(1, session.record.page || 1));
  const [field, setField] = useState(String(position));
  const [startedWith, setStartedWith] = useState<LoadedBook | null>(null);
  // Where two-page spreads are paired from: the last page jumped to.
  const [anchor, setAnchor] = useState(position);
  const [pairedBy, setPairedBy] = useState({ twoPage, offset });
  const [jump, setJump] = useState<Jump | null>(null);

  const show = (page: number, anchored = true) => {
    setJump(null);
    setPosition(page);
    setField(String(page));
    if (anchored) setAnchor(page);
  };

  // Switching two-page mode or the offset pairs again from the position, which stays.
  if (pairedBy.twoPage !== twoPage || pairedBy.offset !== offset) {
    setPairedBy({ twoPage, offset });
    setAnchor(position);
  }

  // A freshly loaded work starts at its stored page, brought into range, in the same update that
  // shows it: the stored page may lie beyond a work that has since become shorter.
  if (loaded !== startedWith) {
    setStartedWith(loaded);
    if (loaded) show(clampPage(detail?.page || 1, loaded.total));
  }
  usePositionSaving({ session, loaded, contentArea, position });
  useJumpScrolling(jump, position, contentArea);

  const total = loaded?.total ?? 0;
  const paired = twoPage && total > 0 && loaded?.kind !== "text";
  const rules = { total, offset, isWide };
  const shown = paired ? spreadAt(position, anchor, rules) : [position];

  // Nothing moves before the work is loaded.
  const turnTo = (page: number) => {
    if (total > 0) show(clampPage(page, total));
  };

  const goTo = (page: number, place?: ChapterPlace) => {
    if (total === 0) return;
    const shownPage = clampPage(page, total);
    show(shownPage);
    setJump({ page: shownPage, ...(place && { place }) });
  };

  // Empty or 0 means the current position; the box then shows where the reader went.
  const commitField = () => {
    const typed = Number(field);
    if (total > 0) show(clampPage(typed > 0 ? typed : position, total));
    else setField(String(position));
  };

  const move = (stop: Stop | null) => {
    if (stop) show(stop.page, stop.anchor);
  };

  return {
    position,
    shown,
    field,
    typeField: (text) => setField(text.replace(/\D/g, "")),
    commitField,
    goTo,
    next: () => (paired ? move(nextStop(shown, position, rules)) : turnTo(position + 1)),
    previous: () => (paired ? move(previousStop(shown, anchor, rules)) : turnTo(position - 1)),
  };
}
