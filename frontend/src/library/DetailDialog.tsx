import { BookOpen, Heart, Languages, Pencil, Trash2 } from "lucide-react";
import { type KeyboardEvent, useEffect, useMemo, useRef, useState } from "react";

import { reader } from "../bridge/reader";
import type { BookSummary } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { authorLabel, categoryLabel, formatLabel } from "../i18n/translate";
import { CoverTile } from "../ui/CoverTile";
import { ModalDialog } from "../ui/ModalDialog";
import { useNotify } from "../ui/toast";
import { useLibrary } from "../lib/libraryContext";
import { titleCollator } from "./listing";
import { useFavoriteToggle } from "./useFavoriteToggle";
import "./detail.css";
import { CloseButton } from "../ui/CloseButton";

// The host accepts titles of up to 200 characters.
const longestTitle = 200;

const translatableFormats = new Set(["PDF", "画册"]);

const classificationHint = "显示当前一级分类下的全部子分类；选「未分类作品」可清除归档。";

export interface DetailDialogProps {
  bookId: string;
  onClose: () => void;
}

// One work of the library: rename, classify, favourite, remove, open or translate it. The work is
// read from the snapshot on every render, so every applied change shows at once.
export function DetailDialog({ bookId, onClose }: DetailDialogProps) {
  const { snapshot } = useLibrary();
  const { t } = useLanguage();
  const book = useMemo(() => snapshot.books.find((each) => each.id === bookId), [snapshot.books, bookId]);

  // Removed elsewhere, or by this dialog: nothing is left to show.
  useEffect(() => {
    if (!book) onClose();
  }, [book, onClose]);

  if (!book) return null;
  return (
    <ModalDialog open label={t("作品详情")} closeOnBackdrop onClose={onClose} className="detail-dialog">
      <CloseButton className="dialog-close" label={t("关闭详情")} onClick={onClose} />
      <div className="detail-layout">
        <div className="detail-cover">
          <CoverTile book={book} size="dialog" />
        </div>
        <div className="detail-body">
          {/* A new work or a new title starts the title afresh, out of editing. */}
          <DetailTitle key={`${book.id}\n${book.title}`} book={book} />
          <Classification book={book} />
          <DetailActions book={book} onClose={onClose} />
        </div>
      </div>
    </ModalDialog>
  );
}

function useTitleEditing(book: BookSummary) {
  const { actions } = useLibrary();
  const { t } = useLanguage();
  const notify = useNotify();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(book.title);
  const [saving, setSaving] = useState(false);

  const stop = () => {
    setEditing(false);
    setDraft(book.title);
  };

  const save = async () => {
    if (saving) return;
    const title = draft.trim();
    if (title === "") {
      notify(t("请输入作品名称。"));
      return;
    }
    setSaving(true);
    const summary = await actions.run(() => reader.update(book.id, { title }));
    setSaving(false);
    if (!summary) return;
    actions.applySummary(summary);
    setEditing(false);
    notify(t("作品名称已保存"));
  };

  return { editing, start: () => setEditing(true), stop, draft, setDraft, saving, save };
}

function DetailTitle({ book }: { book: BookSummary }) {
  const { locale, t } = useLanguage();
  const editor = useTitleEditing(book);
  const pages = book.total > 0 ? t("{0} 页 / 章节", book.total) : t("打开后读取页数");
  const progress = book.lastRead ? t("已读 {0}%", Math.round(book.progress)) : t("尚未开始阅读");
  return (
    <header className="detail-heading">
      <p className="detail-kicker">
        {formatLabel(locale, book.format)} {t("/ YOUR COLLECTION")}
      </p>
      {editor.editing ? (
        <TitleField
          value={editor.draft}
          saving={editor.saving}
          onChange={editor.setDraft}
          onSave={() => void editor.save()}
          onCancel={editor.stop}
        />
      ) : (
        <div className="detail-title">
          <h2>{book.title}</h2>
          <button
            type="button"
            className="icon-button"
            aria-label={t("编辑作品名称")}
            title={t("编辑名称")}
            onClick={editor.start}
          >
            <Pencil size={15} aria-hidden />
          </button>
        </div>
      )}
      <p className="detail-author">{authorLabel(locale, book.author)}</p>
      <p className="detail-meta muted">
        {pages} · {progress}
      </p>
    </header>
  );
}

function TitleField(props: {
  value: string;
  saving: boolean;
  onChange: (value: string) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const { t } = useLanguage();
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      props.onSave();
    } else if (event.key === "Escape") {
      // Escape ends the editing only: the dialog around must not take it as its close.
      event.preventDefault();
      event.stopPropagation();
      props.onCancel();
    }
  };

  return (
    <div className="detail-title-edit">
      <input
        ref={field}
        aria-label={t("作品名称")}
        value={props.value}
        maxLength={longestTitle}
        onChange={(event) => props.onChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <button type="button" className="primary-button small" disabled={props.saving} onClick={props.onSave}>
        {t("保存")}
      </button>
    </div>
  );
}

function useClassification(book: BookSummary) {
  const { snapshot, actions } = useLibrary();
  const { locale, t } = useLanguage();
  const notify = useNotify();
  const choices = useMemo(() => {
    const collator = titleCollator(locale);
    return snapshot.series
      .filter((each) => each.category === book.category)
      .sort((a, b) => collator.compare(a.name, b.name));
  }, [snapshot.series, book.category, locale]);
  // A series left from the work's former category is not one of the choices.
  const current = choices.some((each) => each.id === book.seriesId) ? (book.seriesId ?? "") : "";

  const moveToCategory = async (category: string) => {
    const summary = await actions.run(() => reader.update(book.id, { category }));
    if (summary) actions.applySummary(summary);
  };

  // Series counts and tiles change with the work, so the whole library is read again.
  const moveToSeries = async (seriesId: string) => {
    const moved = await actions.run(async () => {
      const summary = await reader.update(book.id, { seriesId: seriesId || null });
      actions.applySnapshot(await reader.library());
      actions.applySummary(summary);
      return true;
    });
    if (moved) notify(t(seriesId ? "子分类已更新" : "已归入未分类作品"));
  };

  return { categories: snapshot.categories, choices, current, moveToCategory, moveToSeries };
}

function Classification({ book }: { book: BookSummary }) {
  const { locale, t } = useLanguage();
  const classification = useClassification(book);
  return (
    <div className="detail-classification">
      <label>
        <span>{t("一级分类")}</span>
        <select value={book.category} onChange={(event) => void classification.moveToCategory(event.target.value)}>
          {classification.categories.map((category) => (
            <option key={category} value={category}>
              {categoryLabel(locale, category)}
            </option>
          ))}
        </select>
      </label>
      <label>
        <span>{t("子分类")}</span>
        <select
          value={classification.current}
          onChange={(event) => void classification.moveToSeries(event.target.value)}
        >
          <option value="">{t("未分类作品")}</option>
          {classification.choices.map((series) => (
            <option key={series.id} value={series.id}>
              {series.name}
            </option>
          ))}
        </select>
      </label>
      <p className="detail-hint muted">{t(classificationHint)}</p>
    </div>
  );
}

function useDetailActions(book: BookSummary, onClose: () => void) {
  const { actions } = useLibrary();
  const { t } = useLanguage();
  const notify = useNotify();

  const read = () => {
    actions.openBook(book);
    onClose();
  };

  const translate = () => {
    actions.openBook(book, { translate: true });
    onClose();
  };

  const remove = async () => {
    const snapshot = await actions.run(() => reader.remove(book.id));
    if (!snapshot) return;
    actions.applySnapshot(snapshot);
    onClose();
    notify(t("已从书库移除，原文件仍然保留。"));
  };

  return { read, translate, remove };
}

function DetailActions({ book, onClose }: { book: BookSummary; onClose: () => void }) {
  const { t } = useLanguage();
  const detail = useDetailActions(book, onClose);
  const favorite = useFavoriteToggle(book);
  const [confirming, setConfirming] = useState(false);
  if (confirming) {
    return (
      <div className="detail-confirm" role="group" aria-label={t("从书库移除")}>
        <p>{t("确定从书库移除？原文件与本地副本会保留。")}</p>
        <div className="detail-actions">
          <button type="button" className="secondary-button" onClick={() => setConfirming(false)}>
            {t("取消")}
          </button>
          <button type="button" className="primary-button danger" onClick={() => void detail.remove()}>
            {t("确认移除")}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="detail-actions">
      {translatableFormats.has(book.format) && (
        <button type="button" className="secondary-button" onClick={detail.translate}>
          <Languages size={16} aria-hidden /> {t("翻译作品")}
        </button>
      )}
      <button type="button" className="primary-button" onClick={detail.read}>
        <BookOpen size={16} aria-hidden /> {t(book.lastRead ? "继续阅读" : "开始阅读")}
      </button>
      <button
        type="button"
        className={book.favorite ? "secondary-button favorite" : "secondary-button"}
        aria-pressed={book.favorite}
        disabled={favorite.pending}
        onClick={favorite.toggle}
      >
        <Heart size={16} fill={book.favorite ? "currentColor" : "none"} aria-hidden />{" "}
        {t(book.favorite ? "已收藏" : "收藏")}
      </button>
      <button type="button" className="secondary-button danger detail-remove" onClick={() => setConfirming(true)}>
        <Trash2 size={16} aria-hidden /> {t("从书库移除")}
      </button>
    </div>
  );
}
