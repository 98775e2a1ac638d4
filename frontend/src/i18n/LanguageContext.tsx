import { createContext, type ReactNode, useCallback, useContext, useEffect, useMemo, useState } from "react";

import { readStrict, storageKeys, writeStorage } from "../lib/storage";
import { isLocale, type Locale, sourceLocale } from "./locales";
import {
  type Argument,
  errorText as errorTextFor,
  formatDateTime,
  richText,
  type TimeZoneHint,
  translate,
} from "./translate";

export interface Language {
  locale: Locale;
  t: (key: string, ...args: Argument[]) => string;
  rich: (key: string, ...elements: ReactNode[]) => ReactNode[];
  dateTime: (value: number | string, hint?: TimeZoneHint) => string;
  errorText: (failure: unknown, fallbackKey: string) => string;
  setLocale: (locale: Locale) => void;
  languageOnboarded: boolean;
  completeLanguageOnboarding: (locale: Locale) => void;
}

function languageFor(locale: Locale): Omit<Language, "setLocale" | "languageOnboarded" | "completeLanguageOnboarding"> {
  return {
    locale,
    t: (key, ...args) => translate(locale, key, args),
    rich: (key, ...elements) => richText(locale, key, elements),
    dateTime: (value, hint) => formatDateTime(locale, value, hint),
    errorText: (failure, fallbackKey) => errorTextFor(locale, failure, fallbackKey),
  };
}

// Outside the provider: Simplified Chinese, and nothing to change.
const LanguageContext = createContext<Language>({
  ...languageFor(sourceLocale),
  setLocale: () => {},
  languageOnboarded: true,
  completeLanguageOnboarding: () => {},
});

export function useLanguage(): Language {
  return useContext(LanguageContext);
}

export interface StartingLanguage {
  locale: Locale;
  onboarded: boolean;
}

// The language at start: the stored one when valid (never the system's), and whether the first
// language choice is still to be made.
export function startingLanguage(): StartingLanguage {
  let stored: string | null = null;
  try {
    stored = readStrict(storageKeys.interfaceLocale);
  } catch {
    stored = null;
  }
  const locale = isLocale(stored) ? stored : sourceLocale;
  try {
    if (readStrict(storageKeys.languageOnboardingDone) === "1") return { locale, onboarded: true };
    if (isLocale(stored)) {
      writeStorage(storageKeys.languageOnboardingDone, "1");
      return { locale, onboarded: true };
    }
    return { locale, onboarded: false };
  } catch {
    return { locale, onboarded: true };
  }
}

export function LanguageProvider({ children }: { children: ReactNode }) {
  const [start] = useState(startingLanguage);
  const [locale, setLocale] = useState<Locale>(start.locale);
  const [languageOnboarded, setOnboarded] = useState(start.onboarded);

  const completeLanguageOnboarding = useCallback((chosen: Locale) => {
    writeStorage(storageKeys.interfaceLocale, chosen);
    writeStorage(storageKeys.languageOnboardingDone, "1");
    setLocale(chosen);
    setOnboarded(true);
  }, []);

  useEffect(() => {
    document.documentElement.lang = locale;
    document.title = translate(locale, "Vellora");
    if (languageOnboarded) writeStorage(storageKeys.interfaceLocale, locale);
  }, [locale, languageOnboarded]);

  const value = useMemo<Language>(
    () => ({ ...languageFor(locale), setLocale, languageOnboarded, completeLanguageOnboarding }),
    [locale, languageOnboarded, completeLanguageOnboarding],
  );
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}
