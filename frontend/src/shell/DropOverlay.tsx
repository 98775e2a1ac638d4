import { Loader2, UploadCloud } from "lucide-react";

import type { UploadProgress as Progress } from "../bridge/upload";
import { useLanguage } from "../i18n/LanguageContext";
import { UploadProgress } from "../ui/UploadProgress";

export function DropOverlay({
  importing,
  upload = null,
  onCancelUpload = () => {},
}: {
  importing: boolean;
  // A dropped upload on its way, in browser mode.
  upload?: Progress | null;
  onCancelUpload?: () => void;
}) {
  const { t } = useLanguage();
  return (
    <div className="drop-overlay" aria-live="polite">
      <div className="drop-card">
        {upload ? (
          <UploadProgress progress={upload} onCancel={onCancelUpload} />
        ) : importing ? (
          <>
            <Loader2 className="spin" size={36} aria-hidden />
            <p>{t("正在整理你的作品…")}</p>
          </>
        ) : (
          <>
            <UploadCloud size={40} aria-hidden />
            <p>{t("松开文件，立即导入。")}</p>
            <p className="muted">{t("PDF · EPUB · CBZ · TXT · MD · 图片及文件夹")}</p>
          </>
        )}
      </div>
    </div>
  );
}
