import "./importDialog.css";

import { FileUp, FolderUp, Loader2 } from "lucide-react";
import { type DragEvent, useState } from "react";

import { shellKind } from "../bridge/host";
import type { Snapshot } from "../bridge/types";
import type { UploadProgress as Progress } from "../bridge/upload";
import { useLanguage } from "../i18n/LanguageContext";
import { categoryLabel } from "../i18n/translate";
import { captureDrop, type ReadDroppedFiles } from "../lib/chooseFiles";
import { type LibraryFilters, useLibrary } from "../lib/libraryContext";
import { UploadProgress } from "../ui/UploadProgress";

export interface ImportChoice {
  mode: "files" | "folder" | "drop";
  category: string; // "auto" or a category
  series: string; // "auto", "none" or a series id
  dropped?: ReadDroppedFiles; // what a drop on the dialog carried
}

// In a browser the page receives drops itself; the desktop window reports them with their paths
// wherever they land.
function dropsOnPage(event: DragEvent<HTMLElement>): boolean {
  return shellKind === "browser" && Array.from(event.dataTransfer.types).includes("Files");
}

const formatMarks = ["PDF", "EPUB", "CBZ", "TXT", "MD", "图片"];

// Where the works go by default: where the user is browsing. A filter that no longer names a
// category or a series of that category falls back to automatic sorting.
function presetDestination(snapshot: Snapshot, filters: LibraryFilters): { category: string; series: string } {
  if (!snapshot.categories.includes(filters.category)) return { category: "auto", series: "auto" };
  const category = filters.category;
  if (filters.series === "未分系列") return { category, series: "none" };
  const known = snapshot.series.some((each) => each.id === filters.series && each.category === category);
  return { category, series: known ? filters.series : "auto" };
}

// Chooses what to import and where it goes; the shell runs the import and closes the dialog.
export function ImportDialog({
  importing,
  onImport,
  upload = null,
  onCancelUpload = () => {},
}: {
  importing: boolean;
  onImport: (choice: ImportChoice) => void;
  // The chosen files on their way to the host, in browser mode.
  upload?: Progress | null;
  onCancelUpload?: () => void;
}) {
  const { locale, t } = useLanguage();
  const { snapshot, filters } = useLibrary();
  const [preset] = useState(() => presetDestination(snapshot, filters));
  const [category, setCategory] = useState(preset.category);
  const [series, setSeries] = useState(preset.series);
  const seriesOfCategory = snapshot.series.filter((each) => each.category === category);

  return (
    <div className="import-panel">
      <header>
        <p className="import-kicker">{t("IMPORT / ADD TO LIBRARY")}</p>
        <h2>
          {t("你的内容。")}
          <span>{t("即刻入库。")}</span>
        </h2>
        <p className="muted">{t("支持多选文件，也可以直接导入文件夹。")}</p>
      </header>
      <div className="import-destination">
        <label>
          <span>{t("一级分类")}</span>
          <select
            value={category}
            onChange={(event) => {
              setCategory(event.target.value);
              setSeries("auto");
            }}
          >
            <option value="auto">{t("自动识别")}</option>
            {snapshot.categories.map((name) => (
              <option key={name} value={name}>
                {categoryLabel(locale, name)}
              </option>
            ))}
          </select>
        </label>
        <label>
          <span>{t("子分类")}</span>
          <select
            value={series}
            disabled={importing || category === "auto"}
            onChange={(event) => setSeries(event.target.value)}
          >
            <option value="auto">{t("按文件名自动归档")}</option>
            <option value="none">{t("未分类作品")}</option>
            {seriesOfCategory.map((each) => (
              <option key={each.id} value={each.id}>
                {each.name}
              </option>
            ))}
          </select>
        </label>
      </div>
      {/* While the chosen files go to the host, their progress takes the button's place. */}
      {upload ? (
        <UploadProgress progress={upload} onCancel={onCancelUpload} />
      ) : (
        <button
          type="button"
          className="import-files"
          disabled={importing}
          onClick={() => onImport({ mode: "files", category, series })}
          onDragOver={(event) => {
            if (dropsOnPage(event)) event.preventDefault();
          }}
          onDrop={(event) => {
            if (!dropsOnPage(event)) return;
            event.preventDefault();
            onImport({ mode: "drop", category, series, dropped: captureDrop(event.dataTransfer) });
          }}
        >
          {importing ? <Loader2 className="spin" size={30} aria-hidden /> : <FileUp size={30} aria-hidden />}
          <strong>{importing ? t("正在整理你的作品…") : t("拖放文件到这里")}</strong>
          <span className="muted">{t("或点击选择文件，支持多选")}</span>
          <span className="import-formats">
            {formatMarks.map((mark) => (
              <span key={mark}>{t(mark)}</span>
            ))}
          </span>
        </button>
      )}
      <button
        type="button"
        className="import-folder"
        disabled={importing}
        onClick={() => onImport({ mode: "folder", category, series })}
      >
        <FolderUp size={22} aria-hidden />
        <span>
          <strong>{t("导入整个文件夹")}</strong>
          <span className="muted">{t("支持图片集、嵌套文档及原有 output 期刊资料")}</span>
        </span>
      </button>
    </div>
  );
}
