// The web view's local storage, guarded: a profile without storage (or with it blocked) must
// never break the interface, so every failure is swallowed and reported as "nothing stored".

export const storageKeys = {
  sidebarCollapsed: "vellora.sidebar.collapsed",
  dismissedUpdateVersion: "vellora.dismissedUpdateVersion",
  interfaceLocale: "vellora.interfaceLocale",
  languageOnboardingDone: "vellora.languageOnboardingDone",
} as const;

export class StorageUnavailable extends Error {}

// The stored text; null when nothing is stored. Throws StorageUnavailable when storage fails,
// for the callers whose rule depends on that.
export function readStrict(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    throw new StorageUnavailable(key);
  }
}

export function readStorage(key: string): string | null {
  try {
    return readStrict(key);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Not stored: the default applies next time.
  }
}
