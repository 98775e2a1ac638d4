import "./uploadProgress.css";

import type { UploadProgress as Progress } from "../bridge/upload";
import { useLanguage } from "../i18n/LanguageContext";
import { formatFileSize } from "../lib/fileSize";

// How far an upload has come, with the file on its way and a way to stop it.
export function UploadProgress({ progress, onCancel }: { progress: Progress; onCancel: () => void }) {
  const { locale, t } = useLanguage();
  const { sent, total, current, done, count } = progress;
  return (
    <div className="upload-progress" aria-live="polite">
      <div className="upload-progress-head">
        <strong>{t("正在上传 {0} / {1}", formatFileSize(sent, locale), formatFileSize(total, locale))}</strong>
        <span className="muted">{t("{0} / {1} 个文件", done, count)}</span>
      </div>
      <progress max={Math.max(total, 1)} value={Math.min(sent, total)} aria-label={t("上传进度")} />
      <p className="upload-progress-file" title={current}>
        {current}
      </p>
      <button type="button" className="secondary-button" onClick={onCancel}>
        {t("取消上传")}
      </button>
    </div>
  );
}
