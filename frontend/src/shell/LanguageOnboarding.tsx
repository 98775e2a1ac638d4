import { Check, Globe2 } from "lucide-react";
import { type KeyboardEvent, useEffect, useRef } from "react";

import { TitleStrip } from "../ui/TitleStrip";
import { useLanguage } from "../i18n/LanguageContext";
import { localeNames, locales } from "../i18n/locales";

// The first start asks once for the interface language. Choosing an entry switches the screen at
// once; only the confirm button (or Enter) stores the choice.
export function LanguageOnboarding() {
  const { locale, t, setLocale, completeLanguageOnboarding } = useLanguage();
  const list = useRef<HTMLUListElement>(null);

  useEffect(() => list.current?.focus(), []);

  const move = (step: number) => {
    const next = locales[locales.indexOf(locale) + step];
    if (next) setLocale(next);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    if (event.key === "ArrowDown") move(1);
    else if (event.key === "ArrowUp") move(-1);
    else if (event.key === "Enter") completeLanguageOnboarding(locale);
    else return;
    event.preventDefault();
  };

  return (
    <div className="onboarding">
      <TitleStrip />
      <img className="onboarding-art" src="./art/brand-geometry.svg" alt="" aria-hidden />
      <main className="onboarding-card">
        <img className="onboarding-logo" src="./brand/product-logo-transparent.png" alt={t("产品 R 标志")} />
        <Globe2 className="onboarding-globe" size={28} aria-hidden />
        <h1 id="onboarding-title">{t("界面语言")}</h1>
        <ul
          ref={list}
          className="onboarding-list"
          role="listbox"
          tabIndex={0}
          aria-labelledby="onboarding-title"
          aria-activedescendant={`locale-${locale}`}
          onKeyDown={onKeyDown}
        >
          {locales.map((code) => (
            <li
              key={code}
              id={`locale-${code}`}
              role="option"
              lang={code}
              aria-selected={code === locale}
              className={code === locale ? "selected" : undefined}
              onClick={() => setLocale(code)}
            >
              <span className="locale-tag">{localeNames[code].tag}</span>
              <span className="locale-name">{localeNames[code].name}</span>
              {code === locale && <Check size={16} aria-hidden />}
            </li>
          ))}
        </ul>
        <button type="button" className="primary-button" onClick={() => completeLanguageOnboarding(locale)}>
          {t("开始使用")}
        </button>
      </main>
    </div>
  );
}
