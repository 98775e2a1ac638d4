import { useCallback, useEffect, useMemo, useState } from "react";

import type { LoadedBook } from "../../books/types";
import { reader } from "../../bridge/reader";
import type { Annotation, AnnotationDraft, HighlightColor } from "../../bridge/types";
import { useLanguage } from "../../i18n/LanguageContext";
import type { WorkSession } from "../useWorkSession";
import type { Anchor } from "./anchoring";
import { type LocationTexts, locationTexts } from "./locationText";
import type { NotesLayer } from "./NotesContext";
import { type Rect, type TextSelection, useTextSelection } from "./useTextSelection";

export interface NotesOptions {
  session: WorkSession;
  loaded: LoadedBook | null;
  textWork: boolean;
  // The chapter or first page in view: moving on closes what belongs to the text left behind.
  position: number;
  goTo: (location: number) => void;
}

// What the note editor is open on: a passage about to be highlighted, or a highlight.
export type Editing = { kind: "new"; location: number; anchor: Anchor; rect: Rect } | { kind: "open"; id: string; rect: Rect };

const none: readonly Annotation[] = [];

// Reading order, as the host keeps it.
export function readingOrder(a: Annotation, b: Annotation): number {
  return a.location - b.location || a.start - b.start || b.end - a.end;
}

function withRecord(list: readonly Annotation[] | null, record: Annotation): Annotation[] {
  return [...(list ?? []).filter((each) => each.id !== record.id), record].sort(readingOrder);
}

// The work's highlights and notes: loaded from the host at opening, drawn over the text, made
// from the selection, edited and removed.
export function useNotes({ session, loaded, textWork, position, goTo }: NotesOptions) {
  const { t, errorText } = useLanguage();
  const workId = session.record.id;
  const { notify, isOpen } = session;
  const [records, setRecords] = useState<Annotation[] | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [focus, setFocus] = useState<string | null>(null);
  const selectable = loaded !== null && loaded.kind !== "image" && records !== null && editing === null;
  const [selection, clearSelection] = useTextSelection(selectable);

  useEffect(() => {
    let current = true;
    reader.annotations(workId).then(
      (list) => current && setRecords([...list].sort(readingOrder)),
      (error: unknown) => {
        if (!current) return;
        setRecords([]);
        setFailure(error ?? new Error());
      },
    );
    return () => {
      current = false;
    };
  }, [workId]);

  useEffect(() => setEditing(null), [position]);

  // Escape lets go of a selected passage before it closes anything of the reader's.
  useEffect(() => {
    if (!selection) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      clearSelection();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [selection, clearSelection]);

  // Each location's highlights, oldest first: a newer one is drawn over an older.
  const byLocation = useMemo(() => {
    const map = new Map<number, Annotation[]>();
    for (const record of [...(records ?? [])].sort((a, b) => a.createdAt.localeCompare(b.createdAt))) {
      const list = map.get(record.location) ?? [];
      list.push(record);
      map.set(record.location, list);
    }
    return map;
  }, [records]);

  const store = useCallback(
    async (draft: AnnotationDraft) => {
      const saved = await reader.saveAnnotation(workId, draft);
      if (isOpen()) setRecords((list) => withRecord(list, saved));
      return saved;
    },
    [workId, isOpen],
  );

  const remove = useCallback(
    async (id: string) => {
      await reader.removeAnnotation(workId, id);
      if (isOpen()) setRecords((list) => (list ?? []).filter((each) => each.id !== id));
    },
    [workId, isOpen],
  );

  const highlight = (chosen: TextSelection, color: HighlightColor) => {
    clearSelection();
    store({ location: chosen.location, ...chosen.anchor, color, note: "" }).catch((error: unknown) =>
      notify(errorText(error, "笔记未保存，请重试。")),
    );
  };

  const layer = useMemo<NotesLayer>(
    () => ({
      at: (location) => byLocation.get(location) ?? none,
      focus,
      onFocused: () => setFocus(null),
      open: (id, rect) => setEditing({ kind: "open", id, rect }),
    }),
    [byLocation, focus],
  );

  const textOf = useMemo<LocationTexts | null>(() => (loaded ? locationTexts(loaded) : null), [loaded]);

  return {
    workId,
    title: session.record.title,
    textWork,
    records,
    // Why the notes could not be read, ready to show.
    failure: failure === null ? null : errorText(failure, "笔记暂时无法读取。"),
    layer,
    textOf,
    selection,
    editing,
    // The highlight the editor is open on, while it exists.
    edited: editing?.kind === "open" ? (records?.find((record) => record.id === editing.id) ?? null) : null,
    highlight,
    // Opens the editor on the selected passage, to add a note as it is highlighted.
    startNote: (chosen: TextSelection) => setEditing({ kind: "new", ...chosen }),
    // Closes the editor open on `which`; one opened since (a press on another highlight while
    // a note was being saved) stays.
    closeEditor: (which: Editing) => setEditing((current) => (current === which ? null : current)),
    store,
    remove,
    // Goes to the highlight's chapter or page and brings it into view.
    jump: (record: Annotation) => {
      setFocus(record.id);
      goTo(record.location);
    },
    locationLabel: (location: number) => t(textWork ? "第 {0} 章" : "第 {0} 页", location),
  };
}

export type Notes = ReturnType<typeof useNotes>;
