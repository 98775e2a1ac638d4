import "./notes.css";

import { Copy, FileDown } from "lucide-react";
import { useEffect, useMemo, useState } from "react";

import { shellKind } from "../../bridge/host";
import { reader } from "../../bridge/reader";
import type { Annotation, HighlightColor } from "../../bridge/types";
import { useLanguage } from "../../i18n/LanguageContext";
import { useNotify } from "../../ui/toast";
import { locate } from "./anchoring";
import { highlightColors } from "./colors";
import { copyText, downloadText, markdownFileName } from "./exportNotes";
import type { LocationTexts } from "./locationText";
import { readingOrder } from "./useNotes";

// What the panel shows of the work's notes (a part of `Notes`).
export interface NotesSource {
  workId: string;
  title: string;
  textWork: boolean;
  // Null while they are being read.
  records: readonly Annotation[] | null;
  failure: string | null;
  textOf: LocationTexts | null;
  jump: (record: Annotation) => void;
  locationLabel: (location: number) => string;
}

// The highlights whose passage no longer occurs in their chapter or page (a chapter shown
// differently after an update): they are listed, marked, and never dropped.
function useUnplaced(records: readonly Annotation[] | null, textOf: LocationTexts | null): ReadonlySet<string> {
  const [unplaced, setUnplaced] = useState<ReadonlySet<string>>(new Set());
  useEffect(() => {
    if (!records || !textOf) return;
    let current = true;
    const check = async () => {
      const lost = new Set<string>();
      for (const record of records) {
        const text = await textOf(record.location).catch(() => null);
        if (text === null || !locate(text, record)) lost.add(record.id);
      }
      if (current) setUnplaced(lost);
    };
    void check();
    return () => {
      current = false;
    };
  }, [records, textOf]);
  return unplaced;
}

// Export and copy, with the host's Markdown. The text is fetched ahead whenever the notes change,
// so that a press on "复制" reaches the clipboard while it still counts as the user's.
function useNotesExport({ workId, title, records }: NotesSource) {
  const { t, locale, errorText } = useLanguage();
  const notify = useNotify();
  const [text, setText] = useState<string | null>(null);

  useEffect(() => {
    if (!records) return;
    let current = true;
    reader.exportAnnotations(workId).then(
      (markdown) => current && setText(markdown),
      () => current && setText(null),
    );
    return () => {
      current = false;
    };
  }, [workId, records]);

  const exportNotes = async () => {
    try {
      if (shellKind === "desktop") {
        const path = await reader.saveAnnotationsFile(workId, locale);
        if (path) notify(t("笔记已导出：{0}", path));
        return;
      }
      const fileName = markdownFileName(t("{0} 笔记", title));
      downloadText(fileName, await reader.exportAnnotations(workId));
      notify(t("笔记已导出：{0}", fileName));
    } catch (failure) {
      notify(errorText(failure, "笔记未导出，请重试。"));
    }
  };

  const copy = async () => {
    try {
      await copyText(text ?? (await reader.exportAnnotations(workId)));
      notify(t("已复制笔记"));
    } catch (failure) {
      notify(errorText(failure, "复制失败，请重试。"));
    }
  };

  return { exportNotes, copy };
}

type Filter = HighlightColor | "all";

// The panel "笔记": the work's highlights and notes in reading order, each with where it stands
// and its passage; a press goes there. A filter shows one colour.
export function NotesPanel({ notes }: { notes: NotesSource }) {
  const { t, dateTime } = useLanguage();
  const [filter, setFilter] = useState<Filter>("all");
  const unplaced = useUnplaced(notes.records, notes.textOf);
  const { exportNotes, copy } = useNotesExport(notes);
  const ordered = useMemo(() => [...(notes.records ?? [])].sort(readingOrder), [notes.records]);
  const shown = filter === "all" ? ordered : ordered.filter((record) => record.color === filter);
  const empty = ordered.length === 0;

  return (
    <div className="notes-panel">
      <div className="notes-panel-actions">
        <span className="notes-panel-count">{t("{0} 条笔记", ordered.length)}</span>
        <button type="button" className="reader-tool" disabled={empty} onClick={() => void exportNotes()}>
          <FileDown size={15} aria-hidden /> {t("导出笔记")}
        </button>
        <button type="button" className="reader-tool" disabled={empty} onClick={() => void copy()}>
          <Copy size={15} aria-hidden /> {t("复制")}
        </button>
      </div>
      <div className="notes-filter" role="group" aria-label={t("按颜色筛选")}>
        <button type="button" aria-pressed={filter === "all"} onClick={() => setFilter("all")}>
          {t("全部")}
        </button>
        {highlightColors.map(([color, name]) => (
          <button
            key={color}
            type="button"
            aria-pressed={filter === color}
            aria-label={t(name)}
            title={t(name)}
            onClick={() => setFilter(color)}
          >
            <span className="note-dot" data-color={color} aria-hidden />
          </button>
        ))}
      </div>
      {notes.failure !== null && (
        <p className="notes-panel-failure" role="alert">
          {notes.failure}
        </p>
      )}
      {notes.records === null ? null : empty ? (
        <div className="notes-panel-empty">
          <p>{t("还没有笔记。")}</p>
          <p className="muted">{t("选中文字即可高亮或添加笔记。")}</p>
        </div>
      ) : shown.length === 0 ? (
        <p className="notes-panel-empty muted">{t("没有这种颜色的笔记。")}</p>
      ) : (
        <ol className="notes-list">
          {shown.map((record) => (
            <li key={record.id}>
              <button type="button" className="notes-row" onClick={() => notes.jump(record)}>
                <span className="notes-row-place">
                  <span className="note-dot" data-color={record.color} aria-hidden />
                  {notes.locationLabel(record.location)}
                  {unplaced.has(record.id) && <span className="notes-row-lost">{t("未能定位")}</span>}
                </span>
                <q className="notes-row-quote">{record.quote}</q>
                {record.note !== "" && <span className="notes-row-note">{record.note}</span>}
                <time className="notes-row-time" dateTime={record.createdAt}>
                  {dateTime(record.createdAt)}
                </time>
              </button>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
