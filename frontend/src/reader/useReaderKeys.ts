import { useEffect } from "react";

import { useLatest } from "./useLatest";

export interface ReaderKeyActions {
  escape: () => void;
  tab: () => void;
  next: () => void;
  previous: () => void;
  toggleFullscreen: () => void;
  addBookmark: () => void;
  // Pages turn right to left: the arrows swap, Page Down and Space still go forward.
  rightToLeft?: boolean;
}

// What is open above the page, for Escape to close the innermost of.
export interface OpenLayers {
  bubble: boolean;
  search: boolean;
  study: boolean;
  bookmarks: boolean;
  fullscreen: boolean;
}

export type EscapeTarget = keyof OpenLayers | "reader";

const escapeOrder: readonly (keyof OpenLayers)[] = ["bubble", "search", "study", "bookmarks", "fullscreen"];

// Escape closes one thing at a time, and leaves the reader only when nothing else is open.
export function escapeTarget(open: OpenLayers): EscapeTarget {
  return escapeOrder.find((layer) => open[layer]) ?? "reader";
}

type Turn = "next" | "previous";

const pageKeys: Readonly<Record<string, Turn>> = {
  ArrowRight: "next",
  PageDown: "next",
  " ": "next",
  ArrowLeft: "previous",
  PageUp: "previous",
};

const mirroredKeys: Readonly<Record<string, Turn>> = { ...pageKeys, ArrowLeft: "next", ArrowRight: "previous" };

const controlInputs = new Set(["button", "checkbox", "radio", "submit", "reset", "range", "color", "file", "image"]);

function isTextEntry(element: Element | null): boolean {
  if (!element) return false;
  if (element.tagName === "INPUT") return !controlInputs.has((element as HTMLInputElement).type);
  return (
    element.tagName === "TEXTAREA" ||
    element.tagName === "SELECT" ||
    element.getAttribute("role") === "listbox" ||
    (element as HTMLElement).isContentEditable
  );
}

// A focused control takes the arrows, Page Up, Page Down and Space for itself.
function isControl(element: Element | null): boolean {
  if (!element) return false;
  return ["BUTTON", "A", "INPUT", "SUMMARY"].includes(element.tagName);
}

// The reader's keys, listened to on the whole window and left alone while a modal dialog is open.
export function useReaderKeys(actions: ReaderKeyActions): void {
  const latest = useLatest(actions);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // A key something has already taken is not the reader's: an Escape that closed a modal dialog
      // reaches the window after the dialog may have left the page.
      if (event.defaultPrevented || document.querySelector("dialog[open]")) return;
      const act = latest.current;
      if (event.key === "Escape") return act.escape();
      if (event.key === "Tab") return act.tab();
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      const focused = document.activeElement;
      if (isTextEntry(focused)) return;
      const turn = (act.rightToLeft ? mirroredKeys : pageKeys)[event.key];
      if (turn) {
        if (isControl(focused)) return;
        event.preventDefault();
        return act[turn]();
      }
      const letter = event.key.toLowerCase();
      if (letter === "f") act.toggleFullscreen();
      else if (letter === "b" && !event.repeat) act.addBookmark();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [latest]);
}
