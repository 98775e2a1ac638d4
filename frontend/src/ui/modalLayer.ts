import { useSyncExternalStore } from "react";

// The modal dialogs on screen, innermost last. Everything outside the innermost one is inert, so
// what must stay usable above a dialog (the toast) is drawn inside it.
let shown: readonly HTMLDialogElement[] = [];
const listeners = new Set<() => void>();

function publish(next: readonly HTMLDialogElement[]) {
  shown = next;
  for (const listener of listeners) listener();
}

export function enterModalLayer(dialog: HTMLDialogElement) {
  if (!shown.includes(dialog)) publish([...shown, dialog]);
}

export function leaveModalLayer(dialog: HTMLDialogElement) {
  if (shown.includes(dialog)) publish(shown.filter((each) => each !== dialog));
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function innermost(): HTMLDialogElement | null {
  return shown.at(-1) ?? null;
}

export function useInnermostModal(): HTMLDialogElement | null {
  return useSyncExternalStore(subscribe, innermost, () => null);
}
