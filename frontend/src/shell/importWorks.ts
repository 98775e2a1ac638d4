import { useCallback, useRef, useState } from "react";

import { reader } from "../bridge/reader";
import type { ImportOptions, ImportResult } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { useNotify } from "../ui/toast";

export type ImportMode = "files" | "folder" | "drop" | "native-drop";

// Where new works go: a category ("全部" and "auto" mean none) and, only with a category, a series
// choice ("auto", "none" / "未分系列" for no series, "全部" meaning "auto", or a series id).
export interface ImportDestination {
  category: string;
  series: string;
}

export function importOptions({ category, series }: ImportDestination): ImportOptions {
  if (category === "全部" || category === "auto" || category === "") return {};
  const options: ImportOptions = { category };
  if (series === "none" || series === "未分系列") options.seriesId = null;
  else if (series !== "auto" && series !== "全部" && series !== "") options.seriesId = series;
  return options;
}

export interface ImportRequest {
  mode: ImportMode;
  destination: ImportDestination;
  files?: readonly File[];
  paths?: readonly string[];
}

// One import at a time, from any source: the dialogs, a drop on the page or on the window.
export function useImportProcedure(onImported: (result: ImportResult, destination: ImportDestination) => void) {
  const { locale, t, errorText } = useLanguage();
  const notify = useNotify();
  const [importing, setImporting] = useState(false);
  const running = useRef(false);

  const runImport = useCallback(
    async ({ mode, destination, files = [], paths = [] }: ImportRequest) => {
      if (running.current) return;
      running.current = true;
      setImporting(true);
      try {
        const options = importOptions(destination);
        const answer =
          mode === "files"
            ? await reader.importFiles(options, locale)
            : mode === "folder"
              ? await reader.importFolder(options, locale)
              : mode === "drop"
                ? await reader.importDropped(files, options)
                : await reader.importDroppedPaths(paths, options);
        if (!answer) return;
        onImported(answer, destination);
        const { added, skipped, errors } = answer.result;
        const skippedText = skipped !== 0 ? t("，跳过 {0} 个重复或不支持的文件", skipped) : "";
        const errorsText = errors.length > 0 ? t("。{0} 项未完成：{1}", errors.length, errors[0] ?? "") : "";
        notify(t("已导入 {0} 本作品{1}{2}", added, skippedText, errorsText));
      } catch (failure) {
        notify(errorText(failure, "导入失败，请检查文件。"));
      } finally {
        running.current = false;
        setImporting(false);
      }
    },
    [locale, t, errorText, notify, onImported],
  );

  return { importing, runImport };
}
