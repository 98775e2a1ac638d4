import "./settings.css";

import { Check, FolderOpen, Minus, Plus } from "lucide-react";
import { type ComponentType, type ReactNode, useState } from "react";

import { AccountPanel } from "../account/AccountPanel";
import { FeedbackSection } from "../account/messages/FeedbackSection";
import { reader } from "../bridge/reader";
import type { ReaderSettings, UpdateInfo } from "../bridge/types";
import type { AgreementKind } from "../i18n/agreements";
import { type Language, useLanguage } from "../i18n/LanguageContext";
import { isLocale, localeNames, locales } from "../i18n/locales";
import { type SettingsTab, useLibrary } from "../lib/libraryContext";
import { AgreementDialog } from "../ui/AgreementDialog";
import { TranslationPanel } from "../translation/TranslationPanel";
import { useNotify } from "../ui/toast";

const settingsTabs: ReadonlyArray<{ id: SettingsTab; label: string }> = [
  { id: "reading", label: "阅读设置" },
  { id: "account", label: "账号与积分" },
  { id: "history", label: "翻译记录" },
];
const panels: Record<SettingsTab, ComponentType> = {
  reading: ReadingSettings,
  account: AccountPanel,
  history: TranslationPanel,
};

const themes = [
  { id: "paper", name: "极简白", hint: "清晰，高对比" },
  { id: "night", name: "深空黑", hint: "聚焦内容，降低亮度" },
] as const;

const shortcuts = [
  ["搜索书库", "/"],
  ["导入作品", "Ctrl + O"],
  ["阅读翻页", "← / →"],
  ["全屏阅读", "F"],
  ["添加书签", "B"],
  ["返回书库", "Esc"],
] as const;

const unknownVersion = "1.0.0";

export function SettingsView() {
  const { t } = useLanguage();
  const { filters, actions } = useLibrary();
  const tab = filters.settingsTab;
  const setTab = (settingsTab: SettingsTab) => actions.setFilters({ settingsTab });
  const Panel = panels[tab];
  return (
    <section className="settings-page">
      <header className="settings-heading">
        <p className="settings-kicker">{t("PREFERENCES")}</p>
        <h1>{t("设置")}</h1>
        <p className="muted">{t("阅读偏好、账号与本地资料。")}</p>
      </header>
      <div className="settings-tabs" role="tablist" aria-label={t("设置分类")}>
        {settingsTabs.map((each) => (
          <button
            key={each.id}
            type="button"
            role="tab"
            id={`settings-tab-${each.id}`}
            aria-selected={each.id === tab}
            aria-controls="settings-panel"
            onClick={() => setTab(each.id)}
          >
            {t(each.label)}
          </button>
        ))}
      </div>
      <div className="settings-panel" role="tabpanel" id="settings-panel" aria-labelledby={`settings-tab-${tab}`}>
        <Panel />
      </div>
    </section>
  );
}

function SettingsSection({ title, hint, children }: { title: string; hint?: string; children: ReactNode }) {
  const { t } = useLanguage();
  return (
    <section className="settings-section" aria-label={t(title)}>
      <div className="settings-section-head">
        <h2>{t(title)}</h2>
        {hint && <p className="muted">{t(hint)}</p>}
      </div>
      <div className="settings-section-body">{children}</div>
    </section>
  );
}

function ReadingSettings() {
  const { locale, t, setLocale, errorText } = useLanguage();
  const { snapshot, update, actions } = useLibrary();
  const notify = useNotify();
  const [agreement, setAgreement] = useState<AgreementKind | null>(null);
  const { theme, fontSize } = snapshot.settings;
  const shownTheme = theme === "night" ? "night" : "paper";

  const changeSettings = async (changes: Partial<ReaderSettings>) => {
    const next = await actions.run(() => reader.settings(changes));
    if (next) actions.applySnapshot(next);
  };

  // The host answers a folder it could not open with its reason rather than a failure.
  const openStorage = async () => {
    const reason = await actions.run(() => reader.openStorage());
    if (reason) notify(errorText(reason, "操作未完成，请再试一次。"));
  };

  const favorites = snapshot.books.filter((book) => book.favorite).length;
  const read = snapshot.books.filter((book) => book.lastRead).length;

  return (
    <>
      <SettingsSection title="界面语言">
        <select
          className="settings-select"
          aria-label={t("界面语言")}
          value={locale}
          onChange={(event) => isLocale(event.target.value) && setLocale(event.target.value)}
        >
          {locales.map((code) => (
            <option key={code} value={code} lang={code}>
              {localeNames[code].name}
            </option>
          ))}
        </select>
      </SettingsSection>

      <SettingsSection title="阅读外观" hint="选择一个舒服的阅读环境。">
        <div className="theme-choices">
          {themes.map((each) => (
            <button
              key={each.id}
              type="button"
              className={`theme-choice theme-${each.id}`}
              aria-pressed={each.id === shownTheme}
              onClick={() => void changeSettings({ theme: each.id })}
            >
              <span className="theme-swatch" aria-hidden />
              <span className="theme-words">
                <strong>{t(each.name)}</strong>
                <span className="muted">{t(each.hint)}</span>
              </span>
              {each.id === shownTheme && <Check className="theme-mark" size={16} aria-hidden />}
            </button>
          ))}
        </div>
      </SettingsSection>

      <SettingsSection title="文字字号" hint="适用于 EPUB、TXT 和 Markdown 文本。">
        <div className="font-size-row">
          <button
            type="button"
            className="icon-button font-size-step"
            aria-label={t("减小字号")}
            title={t("减小字号")}
            onClick={() => void changeSettings({ fontSize: fontSize - 1 })}
          >
            <Minus size={16} aria-hidden />
          </button>
          <output className="font-size-value">{fontSize} px</output>
          <button
            type="button"
            className="icon-button font-size-step"
            aria-label={t("增大字号")}
            title={t("增大字号")}
            onClick={() => void changeSettings({ fontSize: fontSize + 1 })}
          >
            <Plus size={16} aria-hidden />
          </button>
        </div>
        <div className="font-size-preview" style={{ fontSize }}>
          <p>{t("保持好奇，持续探索。")}</p>
          <p>{t("More to read. More to discover.")}</p>
        </div>
      </SettingsSection>

      <SettingsSection title="本地资料">
        <div className="storage-row">
          <span>{t("{0} 本作品 · {1} 本收藏 · {2} 本阅读记录", snapshot.books.length, favorites, read)}</span>
          <button type="button" className="secondary-button" onClick={() => void openStorage()}>
            <FolderOpen size={16} aria-hidden />
            {t("打开资料目录")}
          </button>
        </div>
        <code className="storage-path">{snapshot.storagePath}</code>
        <p className="muted settings-note">
          {t("文档导入时会保留一份本地副本；图片文件夹与现有期刊直接链接原目录。")}
        </p>
      </SettingsSection>

      <SettingsSection title="键盘快捷键">
        <table className="shortcut-table">
          <tbody>
            {shortcuts.map(([action, keys]) => (
              <tr key={action}>
                <th scope="row">{t(action)}</th>
                <td>
                  <kbd>{keys}</kbd>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </SettingsSection>

      <FeedbackSection />

      <SettingsSection title="用户条款" hint="了解在线服务规则及个人信息的处理方式。">
        <div className="setting-links">
          <button type="button" className="link-button" onClick={() => setAgreement("terms")}>
            {t("服务条款")}
          </button>
          <button type="button" className="link-button" onClick={() => setAgreement("privacy")}>
            {t("隐私政策")}
          </button>
        </div>
      </SettingsSection>

      <SettingsSection title="版本信息">
        <div className="version-row">
          <span>{versionLine(update, t)}</span>
          <button
            type="button"
            className="secondary-button"
            onClick={() => void actions.run(() => reader.openUpdateDownload())}
          >
            {t("前往下载")}
          </button>
        </div>
      </SettingsSection>

      {agreement && <AgreementDialog initial={agreement} onClose={() => setAgreement(null)} />}
    </>
  );
}

// "当前版本 v…", and the newer version when the update check found one.
function versionLine(update: UpdateInfo | null, t: Language["t"]): string {
  const reported = update?.current_version;
  const current = typeof reported === "string" && reported !== "" ? reported : unknownVersion;
  const line = t("当前版本 v{0}", current);
  if (!update?.update_available || !update.latest_version) return line;
  return `${line} · ${t("新版本 v{0} 可用", update.latest_version)}`;
}
