import { useEffect, useRef } from "react";

// Raised on the page's global object whenever a screen sees the signed-in account change, so that
// other screens (the message inbox) reload for the new account.
export const accountChangedEvent = "reader-account-changed";

export function announceAccountChange(): void {
  window.dispatchEvent(new Event(accountChangedEvent));
}

export function onAccountChanged(listener: () => void): () => void {
  window.addEventListener(accountChangedEvent, listener);
  return () => window.removeEventListener(accountChangedEvent, listener);
}

// Announces the account id a screen holds: `undefined` while it is not known yet, `null` when
// signed out. The first known value counts as a change.
export function useAccountAnnouncement(accountId: string | null | undefined): void {
  const announced = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    if (accountId === undefined || accountId === announced.current) return;
    announced.current = accountId;
    announceAccountChange();
  }, [accountId]);
}
