import { useEffect, useRef, useState } from "react";

import { reader } from "../bridge/reader";
import type { Series, Snapshot } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { categoryLabel } from "../i18n/translate";
import { CategorySymbol } from "../ui/CategorySymbol";
import { ModalDialog } from "../ui/ModalDialog";
import { useNotify } from "../ui/toast";
import { useLibrary } from "../lib/libraryContext";
import "./categories.css";
import { CloseButton } from "../ui/CloseButton";

// The host accepts series names of 1 to 60 characters after trimming.
const longestName = 60;

const placeholders = new Map([
  ["杂志", "例如：POPEYE"],
  ["漫画", "例如：海贼王"],
]);
const otherPlaceholder = "例如：科幻经典";

const created = "子分类已创建，可在导入或作品详情中归档。";
const removed = "子分类已移除，作品与阅读记录仍然保留。";
const removalQuestion = "只移除子分类。作品、阅读记录及原文件全部保留，作品将归入「{0} → 未分类作品」。";

export interface SeriesEditorProps {
  category: string;
  // The series to rename or remove; without it the editor creates one in `category`.
  series?: Series;
  onClose: () => void;
}

// Saving and removing: the host's snapshot replaces the library's; a failure stays in the dialog.
function useSeriesEditor({ category, series, onClose }: SeriesEditorProps) {
  const { filters, actions } = useLibrary();
  const { t, errorText } = useLanguage();
  const notify = useNotify();
  const [name, setName] = useState(series?.name ?? "");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);

  const perform = async (call: () => Promise<Snapshot>, done: string, after?: () => void) => {
    setBusy(true);
    setError(null);
    try {
      actions.applySnapshot(await call());
      after?.();
      onClose();
      notify(t(done));
    } catch (failure) {
      setError(errorText(failure, "保存失败，请重试。"));
      setBusy(false);
    }
  };

  // The host trims and checks the name itself: it is sent as typed.
  const save = () => {
    if (busy || name.trim() === "") return;
    if (series) void perform(() => reader.renameSeries(series.id, name), "子分类名称已更新");
    else void perform(() => reader.addSeries(category, name), created);
  };

  const remove = () => {
    if (busy || !series) return;
    void perform(() => reader.removeSeries(series.id), removed, () => {
      if (filters.series === series.id) actions.setFilters({ series: "全部" });
    });
  };

  return { name, setName, busy, error, confirming, setConfirming, save, remove };
}

export function SeriesEditor(props: SeriesEditorProps) {
  const { category, series, onClose } = props;
  const { locale, t } = useLanguage();
  const editor = useSeriesEditor(props);
  const field = useRef<HTMLInputElement>(null);
  const shownCategory = categoryLabel(locale, category);
  const heading = series ? "编辑子分类" : "新建子分类";

  // Runs after the dialog has opened and focused its first control, the close button.
  useEffect(() => {
    field.current?.focus();
  }, []);

  return (
    <ModalDialog open label={t(heading)} busy={editor.busy} closeOnBackdrop onClose={onClose} className="series-editor">
      <CloseButton className="dialog-close" label={t("关闭弹窗")} disabled={editor.busy} onClick={onClose} />
      <form
        onSubmit={(event) => {
          event.preventDefault();
          editor.save();
        }}
      >
        <p className="series-editor-kicker">{t("LIBRARY / SUBCATEGORY")}</p>
        <h2>{t(heading)}</h2>
        <p className="muted">
          {t("在「{0}」下创建子分类，名称可按自己的整理习惯设置。", shownCategory)}
        </p>
        <div className="series-editor-parent">
          <span className="muted">{t("所属分类")}</span>
          <strong>
            <CategorySymbol category={category} size={16} /> {shownCategory}
          </strong>
        </div>
        <label className="series-editor-field">
          <span>{t("子分类名称")}</span>
          <input
            ref={field}
            value={editor.name}
            maxLength={longestName}
            placeholder={t(placeholders.get(category) ?? otherPlaceholder)}
            onChange={(event) => editor.setName(event.target.value)}
          />
        </label>
        {editor.error !== null && (
          <p className="series-editor-error" role="alert">
            {editor.error}
          </p>
        )}
        {editor.confirming ? (
          <RemovalConfirmation
            category={shownCategory}
            busy={editor.busy}
            onConfirm={editor.remove}
            onCancel={() => editor.setConfirming(false)}
          />
        ) : (
          <div className="series-editor-actions">
            {series && (
              <button
                type="button"
                className="secondary-button danger"
                disabled={editor.busy}
                onClick={() => editor.setConfirming(true)}
              >
                {t("移除子分类")}
              </button>
            )}
            <button type="submit" className="primary-button" disabled={editor.busy || editor.name.trim() === ""}>
              {t(series ? "保存子分类" : "创建子分类")}
            </button>
          </div>
        )}
      </form>
    </ModalDialog>
  );
}

function RemovalConfirmation(props: { category: string; busy: boolean; onConfirm: () => void; onCancel: () => void }) {
  const { t } = useLanguage();
  return (
    <div className="series-editor-confirm" role="group" aria-label={t("移除子分类")}>
      <p>{t(removalQuestion, props.category)}</p>
      <div className="series-editor-actions">
        <button type="button" className="secondary-button" disabled={props.busy} onClick={props.onCancel}>
          {t("取消")}
        </button>
        <button type="button" className="primary-button danger" disabled={props.busy} onClick={props.onConfirm}>
          {t("确认移除子分类")}
        </button>
      </div>
    </div>
  );
}
