import { useCallback, useRef, useState } from "react";

import { shellKind } from "../bridge/host";
import { reader } from "../bridge/reader";
import type { ImportOptions, ImportResult } from "../bridge/types";
import { type RefusedFile, UploadCancelled, type UploadProgress, UploadTooLarge } from "../bridge/upload";
import { useLanguage } from "../i18n/LanguageContext";
import { pickFiles, type ReadDroppedFiles } from "../lib/chooseFiles";
import { formatFileSize } from "../lib/fileSize";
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
  // What a drop on the page carried, read once the import has begun.
  dropped?: ReadDroppedFiles;
  paths?: readonly string[];
}

interface Answer {
  result: ImportResult;
  refused: readonly RefusedFile[];
}

// A browser gives the page no paths: there, what the page chooses or receives is uploaded.
function uploads(mode: ImportMode): boolean {
  return shellKind === "browser" && mode !== "native-drop";
}

// One import at a time, from any source: the dialogs, a drop on the page or on the window.
export function useImportProcedure(onImported: (result: ImportResult, destination: ImportDestination) => void) {
  const { locale, t, errorText } = useLanguage();
  const notify = useNotify();
  const [importing, setImporting] = useState(false);
  const [upload, setUpload] = useState<UploadProgress | null>(null);
  const running = useRef(false);
  const stopUpload = useRef<AbortController | null>(null);

  const importByUpload = useCallback(
    async (mode: ImportMode, options: ImportOptions, dropped?: ReadDroppedFiles): Promise<Answer | null> => {
      const files = mode === "drop" ? await (dropped?.() ?? []) : await pickFiles(mode === "folder" ? "folder" : "files");
      if (files === null) return null;
      const controller = new AbortController();
      stopUpload.current = controller;
      try {
        return await reader.importUploaded(files, options, {
          signal: controller.signal,
          onProgress: setUpload,
          onUploaded: () => setUpload(null),
        });
      } finally {
        stopUpload.current = null;
        setUpload(null);
      }
    },
    [],
  );

  const runImport = useCallback(
    async ({ mode, destination, dropped, paths = [] }: ImportRequest) => {
      if (running.current) return;
      running.current = true;
      setImporting(true);
      try {
        const options = importOptions(destination);
        const answer: Answer | null = uploads(mode)
          ? await importByUpload(mode, options, dropped)
          : await (mode === "files"
              ? reader.importFiles(options, locale)
              : mode === "folder"
                ? reader.importFolder(options, locale)
                : mode === "drop"
                  ? reader.importDropped(((await dropped?.()) ?? []).map((each) => each.file), options)
                  : reader.importDroppedPaths(paths, options)
            ).then((result) => result && { result, refused: [] });
        if (!answer) return;
        onImported(answer.result, destination);
        const { added, skipped } = answer.result.result;
        // Files the host would not take count as unfinished, like the import's own failures.
        const errors = [
          ...answer.refused.map(
            ({ path, reason, limit }) => `${path}：${t(reason, ...(limit === undefined ? [] : [formatFileSize(limit, locale)]))}`,
          ),
          ...answer.result.result.errors,
        ];
        const skippedText = skipped !== 0 ? t("，跳过 {0} 个重复或不支持的文件", skipped) : "";
        const errorsText = errors.length > 0 ? t("。{0} 项未完成：{1}", errors.length, errors[0] ?? "") : "";
        notify(t("已导入 {0} 本作品{1}{2}", added, skippedText, errorsText));
      } catch (failure) {
        if (failure instanceof UploadCancelled) notify(t(failure.message));
        else if (failure instanceof UploadTooLarge) {
          notify(
            t("所选文件共 {0}，超过单次上传 {1} 的上限。", formatFileSize(failure.total, locale), formatFileSize(failure.limit, locale)),
          );
        } else notify(errorText(failure, "导入失败，请检查文件。"));
      } finally {
        running.current = false;
        setImporting(false);
      }
    },
    [locale, t, errorText, notify, onImported, importByUpload],
  );

  // Stops a running upload; the host drops what arrived of it.
  const cancelUpload = useCallback(() => stopUpload.current?.abort(), []);

  return { importing, upload, cancelUpload, runImport };
}
