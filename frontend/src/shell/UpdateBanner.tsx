import { Sparkles } from "lucide-react";

import { reader } from "../bridge/reader";
import type { UpdateInfo } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { useActionRunner } from "../ui/toast";

export function shouldShowUpdate(update: UpdateInfo | null, dismissedVersion: string): update is UpdateInfo {
  return Boolean(update?.update_available && update.latest_version && update.latest_version !== dismissedVersion);
}

export function UpdateBanner({ update, onDismiss }: { update: UpdateInfo; onDismiss: (version: string) => void }) {
  const { t } = useLanguage();
  const run = useActionRunner();
  const version = update.latest_version ?? "";
  return (
    <div className="update-banner" role="status">
      <Sparkles size={16} aria-hidden />
      <span>{t("发现新版本 v{0}", version)}</span>
      <button type="button" className="link-button" onClick={() => onDismiss(version)}>
        {t("稍后")}
      </button>
      <button type="button" className="primary-button small" onClick={() => void run(() => reader.openUpdateDownload())}>
        {t("前往下载")}
      </button>
    </div>
  );
}
