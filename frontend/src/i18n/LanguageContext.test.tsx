import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { LanguageProvider, startingLanguage, useLanguage } from "./LanguageContext";

const localeKey = "vellora.interfaceLocale";
const doneKey = "vellora.languageOnboardingDone";

const realStorage = window.localStorage;

function replaceStorage(storage: Pick<Storage, "getItem" | "setItem">) {
  Object.defineProperty(window, "localStorage", { value: storage, configurable: true });
}

// A storage whose reads (for the keys `failing.read` picks) or writes throw, as a blocked profile's do.
function throwingStorage(failing: { read?: (key: string) => boolean; write?: boolean }, stored: Record<string, string> = {}) {
  return {
    getItem(key: string) {
      if (failing.read?.(key)) throw new DOMException("blocked", "SecurityError");
      return stored[key] ?? null;
    },
    setItem(key: string, value: string) {
      if (failing.write) throw new DOMException("blocked", "SecurityError");
      stored[key] = value;
    },
  };
}

beforeEach(() => realStorage.clear());
afterEach(() => {
  cleanup();
  Object.defineProperty(window, "localStorage", { value: realStorage, configurable: true });
  realStorage.clear();
});

describe("startingLanguage", () => {
  it.each([
    ["nothing stored", {}, { locale: "zh-CN", onboarded: false }],
    ["an unknown locale", { [localeKey]: "fr" }, { locale: "zh-CN", onboarded: false }],
    ["a locale in another spelling", { [localeKey]: "EN" }, { locale: "zh-CN", onboarded: false }],
    ["the flag without a locale", { [doneKey]: "1" }, { locale: "zh-CN", onboarded: true }],
    ["a locale and the flag", { [localeKey]: "ja", [doneKey]: "1" }, { locale: "ja", onboarded: true }],
    ["a flag other than 1", { [doneKey]: "true" }, { locale: "zh-CN", onboarded: false }],
    ["an unknown locale and the flag", { [localeKey]: "fr", [doneKey]: "1" }, { locale: "zh-CN", onboarded: true }],
  ])("with %s", (_, stored: Record<string, string>, expected) => {
    for (const [key, value] of Object.entries(stored)) realStorage.setItem(key, value);
    expect(startingLanguage()).toEqual(expected);
  });

  it("writes the missing flag when a valid locale is stored", () => {
    realStorage.setItem(localeKey, "zh-TW");
    expect(startingLanguage()).toEqual({ locale: "zh-TW", onboarded: true });
    expect(realStorage.getItem(doneKey)).toBe("1");
  });

  it("starts in Simplified Chinese without onboarding when storage cannot be read", () => {
    const storage = throwingStorage({ read: () => true }, { [localeKey]: "en" });
    replaceStorage(storage);
    expect(startingLanguage()).toEqual({ locale: "zh-CN", onboarded: true });
  });

  it("keeps a readable locale when only the onboarding check fails", () => {
    const storage = throwingStorage({ read: (key) => key === doneKey }, { [localeKey]: "en" });
    replaceStorage(storage);
    expect(startingLanguage()).toEqual({ locale: "en", onboarded: true });
  });

  it("skips a failing write of the flag silently", () => {
    const storage = throwingStorage({ write: true }, { [localeKey]: "ja" });
    replaceStorage(storage);
    expect(startingLanguage()).toEqual({ locale: "ja", onboarded: true });
  });
});

function Consumer() {
  const { locale, t, languageOnboarded, setLocale, completeLanguageOnboarding } = useLanguage();
  return (
    <div>
      <p data-testid="state">{`${locale} ${languageOnboarded ? "onboarded" : "onboarding"}`}</p>
      <p data-testid="text">{t("开始使用")}</p>
      <button type="button" onClick={() => setLocale("en")}>
        en
      </button>
      <button type="button" onClick={() => completeLanguageOnboarding("ja")}>
        finish-ja
      </button>
    </div>
  );
}

const state = () => screen.getByTestId("state").textContent;
const click = (name: string) => act(() => screen.getByRole("button", { name }).click());

describe("LanguageProvider", () => {
  it("outside a provider speaks Simplified Chinese and counts as onboarded", () => {
    render(<Consumer />);
    expect(state()).toBe("zh-CN onboarded");
    click("en");
    click("finish-ja");
    expect(state()).toBe("zh-CN onboarded");
    expect(realStorage.getItem(localeKey)).toBeNull();
  });

  it("changes the locale at once during onboarding but stores nothing until it completes", () => {
    render(
      <LanguageProvider>
        <Consumer />
      </LanguageProvider>,
    );
    expect(state()).toBe("zh-CN onboarding");
    click("en");
    expect(state()).toBe("en onboarding");
    expect(screen.getByTestId("text").textContent).toBe("Get started");
    expect(document.documentElement.lang).toBe("en");
    expect(realStorage.getItem(localeKey)).toBeNull();
    expect(realStorage.getItem(doneKey)).toBeNull();
    // Closing the window now: the next start asks again, in Simplified Chinese.
    expect(startingLanguage()).toEqual({ locale: "zh-CN", onboarded: false });

    click("finish-ja");
    expect(state()).toBe("ja onboarded");
    expect(realStorage.getItem(localeKey)).toBe("ja");
    expect(realStorage.getItem(doneKey)).toBe("1");
    expect(document.documentElement.lang).toBe("ja");
    expect(document.title).toBe("Vellora");
  });

  it("stores every later change of the locale", () => {
    realStorage.setItem(localeKey, "ja");
    realStorage.setItem(doneKey, "1");
    render(
      <LanguageProvider>
        <Consumer />
      </LanguageProvider>,
    );
    expect(state()).toBe("ja onboarded");
    expect(screen.getByTestId("text").textContent).toBe("はじめる");
    click("en");
    expect(realStorage.getItem(localeKey)).toBe("en");
  });

  it("keeps working when storage throws everywhere", () => {
    const storage = throwingStorage({ read: () => true, write: true });
    replaceStorage(storage);
    render(
      <LanguageProvider>
        <Consumer />
      </LanguageProvider>,
    );
    expect(state()).toBe("zh-CN onboarded");
    click("en");
    expect(state()).toBe("en onboarded");
  });
});
