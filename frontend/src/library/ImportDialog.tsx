import { FileUp, FolderUp } from "lucide-react";
import { useState } from "react";

import type { Snapshot } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { categoryLabel } from "../i18n/translate";

export interface ImportChoice {
  mode: "files" | "folder";
  category: string; // "auto" or a category
  series: string; // "auto", "none" or a series id
}

// Chooses what to import and where it goes. The library screens give it its full form.
export function ImportDialog({
  snapshot,
  importing,
  onImport,
}: {
  snapshot: Snapshot | null;
  importing: boolean;
  onImport: (choice: ImportChoice) => void;
}) {
  const { locale, t } = useLanguage();
  const [category, setCategory] = useState("auto");
  const [series, setSeries] = useState("auto");
  const seriesOfCategory = (snapshot?.series ?? []).filter((each) => each.category === category);
  return (
    <div className="import-dialog">
      <h2>{t("导入作品")}</h2>
      <p className="muted">{t("支持多选文件，也可以直接导入文件夹。")}</p>
      <label className="setting-row">
        <span>{t("一级分类")}</span>
        <select
          value={category}
          onChange={(event) => {
            setCategory(event.target.value);
            setSeries("auto");
          }}
        >
          <option value="auto">{t("自动识别")}</option>
          {(snapshot?.categories ?? []).map((name) => (
            <option key={name} value={name}>
              {categoryLabel(locale, name)}
            </option>
          ))}
        </select>
      </label>
      {category !== "auto" && (
        <label className="setting-row">
          <span>{t("子分类")}</span>
          <select value={series} onChange={(event) => setSeries(event.target.value)}>
            <option value="auto">{t("按文件名自动归档")}</option>
            <option value="none">{t("未分类作品")}</option>
            {seriesOfCategory.map((each) => (
              <option key={each.id} value={each.id}>
                {each.name}
              </option>
            ))}
          </select>
        </label>
      )}
      <div className="import-actions">
        <button type="button" className="primary-button" disabled={importing} onClick={() => onImport({ mode: "files", category, series })}>
          <FileUp size={16} aria-hidden /> {t("导入文件")}
        </button>
        <button type="button" className="secondary-button" disabled={importing} onClick={() => onImport({ mode: "folder", category, series })}>
          <FolderUp size={16} aria-hidden /> {t("导入整个文件夹")}
        </button>
      </div>
    </div>
  );
}
