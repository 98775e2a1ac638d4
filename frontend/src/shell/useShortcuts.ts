import { type RefObject, useEffect } from "react";

function isTextEntry(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (element as HTMLElement).isContentEditable;
}

export interface Shortcuts {
  searchBox: RefObject<HTMLInputElement | null>;
  // The reader takes the keys for itself while a work is open.
  readerOpen: boolean;
  onEscape: () => void;
  onImport: () => void;
}

// The frame's keys: "/" focuses the search, Escape closes what the frame shows, Ctrl+O imports.
export function useShortcuts({ searchBox, readerOpen, onEscape, onImport }: Shortcuts): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (
        event.key === "/" &&
        !readerOpen &&
        !isTextEntry(document.activeElement) &&
        document.activeElement?.getAttribute("role") !== "listbox"
      ) {
        event.preventDefault();
        searchBox.current?.focus();
      } else if (event.key === "Escape" && !event.defaultPrevented && !document.querySelector("dialog[open]")) {
        // A dialog that took the key has already gone from the page by now.
        onEscape();
      } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "o") {
        event.preventDefault();
        onImport();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [searchBox, readerOpen, onEscape, onImport]);
}
