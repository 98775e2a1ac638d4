import { Trash2 } from "lucide-react";
import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

import type { Annotation, AnnotationDraft, HighlightColor } from "../../bridge/types";
import { useLanguage } from "../../i18n/LanguageContext";
import { useLatest } from "../useLatest";
import { highlightColors } from "./colors";
import { unplacedStyle, usePlacedNear } from "./usePlacedNear";
import type { Editing } from "./useNotes";

export const longestNote = 10000;

export interface NoteEditorProps {
  editing: Editing;
  // The highlight it is open on, for an open one.
  record: Annotation | null;
  locationLabel: (location: number) => string;
  onSave: (draft: AnnotationDraft) => Promise<Annotation>;
  onRemove: (id: string) => Promise<void>;
  onClose: () => void;
}

// The bubble of one highlight, or of a passage about to become one: its colour, its note, and
// deleting it. Whatever is typed is kept: leaving the bubble (a press outside, Escape, "完成")
// saves a changed note; only "取消" on a new one lets it go.
export function NoteEditor({ editing, record, locationLabel, onSave, onRemove, onClose }: NoteEditorProps) {
  const { t, errorText } = useLanguage();
  const bubble = useRef<HTMLElement>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const place = usePlacedNear(bubble, editing.rect, false);
  const fresh = editing.kind === "new";
  const [color, setColor] = useState<HighlightColor>(record?.color ?? "yellow");
  const [note, setNote] = useState(record?.note ?? "");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const draft = (changes: Partial<AnnotationDraft>): AnnotationDraft | null => {
    if (editing.kind === "new") return { location: editing.location, ...editing.anchor, color, note, ...changes };
    return record && { ...record, color, note, ...changes };
  };

  const run = async (action: () => Promise<unknown>, fallback: string) => {
    setBusy(true);
    setFailure(null);
    try {
      await action();
      return true;
    } catch (error) {
      setFailure(errorText(error, fallback));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const save = async (changes: Partial<AnnotationDraft> = {}) => {
    const next = draft(changes);
    return next ? run(() => onSave(next), "笔记未保存，请重试。") : true;
  };

  // Leaving keeps what was typed.
  const finish = async () => {
    if (busy) return;
    const changed = fresh ? note.trim() !== "" : record !== null && note !== record.note;
    if (!changed || (await save())) onClose();
  };
  const latestFinish = useLatest(finish);

  const chooseColor = (next: HighlightColor) => {
    setColor(next);
    if (!fresh) void save({ color: next });
  };

  // Once shown: a hidden element takes no focus.
  const shown = place !== null;
  useEffect(() => {
    if (!shown) return;
    if (fresh) field.current?.focus({ preventScroll: true });
    else bubble.current?.focus({ preventScroll: true });
  }, [fresh, shown]);

  useEffect(() => {
    const onPointerDown = (event: PointerEvent) => {
      if (event.target instanceof Node && bubble.current?.contains(event.target)) return;
      void latestFinish.current();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => document.removeEventListener("pointerdown", onPointerDown, true);
  }, [latestFinish]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    // The reader's own Escape (closing panels, leaving) waits for the next press.
    event.preventDefault();
    void finish();
  };

  const quote = fresh ? editing.anchor.quote : (record?.quote ?? "");
  const location = fresh ? editing.location : (record?.location ?? 0);
  return createPortal(
    <section
      ref={bubble}
      className="note-editor"
      role="dialog"
      aria-label={t("高亮与笔记")}
      tabIndex={-1}
      style={place ?? unplacedStyle}
      data-keeps-selection
      onKeyDown={onKeyDown}
    >
      <p className="note-editor-location">{locationLabel(location)}</p>
      <blockquote className="note-editor-quote" data-color={color}>
        {quote}
      </blockquote>
      <div className="note-colors" role="group" aria-label={t("高亮颜色")}>
        {highlightColors.map(([value, name]) => (
          <button
            key={value}
            type="button"
            className="note-swatch"
            data-color={value}
            aria-label={t(name)}
            title={t(name)}
            aria-pressed={color === value}
            disabled={busy}
            onClick={() => chooseColor(value)}
          />
        ))}
      </div>
      <textarea
        ref={field}
        className="note-editor-field"
        aria-label={t("笔记")}
        placeholder={t("写下你的想法…")}
        maxLength={longestNote}
        rows={4}
        value={note}
        onChange={(event) => setNote(event.currentTarget.value)}
      />
      {failure !== null && (
        <p className="note-editor-error" role="alert">
          {failure}
        </p>
      )}
      <div className="note-editor-actions">
        {fresh ? (
          <button type="button" className="secondary-button" onClick={onClose}>
            {t("取消")}
          </button>
        ) : (
          <button
            type="button"
            className="secondary-button note-editor-delete"
            disabled={busy || !record}
            onClick={() => {
              if (record) void run(() => onRemove(record.id), "笔记未删除，请重试。").then((done) => done && onClose());
            }}
          >
            <Trash2 size={14} aria-hidden /> {t("删除高亮")}
          </button>
        )}
        <button
          type="button"
          className="primary-button"
          disabled={busy}
          onClick={() => void (fresh ? save().then((done) => done && onClose()) : finish())}
        >
          {t(fresh ? "保存笔记" : "完成")}
        </button>
      </div>
    </section>,
    document.body,
  );
}
