// The interface languages, in the order of the onboarding list and the settings selector.
export const locales = ["zh-CN", "zh-TW", "en", "ja"] as const;
export type Locale = (typeof locales)[number];

export const sourceLocale: Locale = "zh-CN";

export const localeNames: Readonly<Record<Locale, { name: string; tag: string }>> = {
  "zh-CN": { name: "简体中文", tag: "SC" },
  "zh-TW": { name: "繁體中文", tag: "TC" },
  en: { name: "English", tag: "EN" },
  ja: { name: "日本語", tag: "JA" },
};

export function isLocale(value: unknown): value is Locale {
  return typeof value === "string" && (locales as readonly string[]).includes(value);
}
