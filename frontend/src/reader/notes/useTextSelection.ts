import { useCallback, useEffect, useState } from "react";

import { type Anchor, anchorOf } from "./anchoring";
import { textOffset } from "./textMarks";

// A chapter's body or a PDF page's text layer carries its location in this attribute.
const locationAttribute = "data-note-location";

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface TextSelection {
  location: number;
  anchor: Anchor;
  // Where the selection stands in the window.
  rect: Rect;
}

function locationRoot(node: Node): HTMLElement | null {
  const element = node instanceof Element ? node : node.parentElement;
  return element?.closest<HTMLElement>(`[${locationAttribute}]`) ?? null;
}

// The selection as a passage of one chapter or page; nothing when it is empty, white space, or
// reaches beyond one location's text.
export function readSelection(selection: Selection | null): TextSelection | null {
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  const root = locationRoot(range.startContainer);
  if (!root || locationRoot(range.endContainer) !== root) return null;
  const location = Number(root.getAttribute(locationAttribute));
  if (!Number.isInteger(location) || location < 1) return null;
  const text = root.textContent ?? "";
  const anchor = anchorOf(text, {
    start: textOffset(root, range.startContainer, range.startOffset),
    end: textOffset(root, range.endContainer, range.endOffset),
  });
  if (!anchor) return null;
  const { left, top, width, height } = range.getBoundingClientRect();
  return { location, anchor, rect: { left, top, width, height } };
}

// The passage the reader has selected, once the selection is made: while the pointer is down it
// is still being made, and nothing is offered.
export function useTextSelection(enabled: boolean): [TextSelection | null, () => void] {
  const [selection, setSelection] = useState<TextSelection | null>(null);

  useEffect(() => {
    if (!enabled) {
      setSelection(null);
      return;
    }
    let pressed = false;
    let frame = 0;
    const read = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setSelection(pressed ? null : readSelection(document.getSelection())));
    };
    const onDown = (event: PointerEvent) => {
      // Presses on what is offered for the selection leave it as it is.
      if (event.target instanceof Element && event.target.closest("[data-keeps-selection]")) return;
      pressed = true;
      setSelection(null);
    };
    const onUp = () => {
      pressed = false;
      read();
    };
    document.addEventListener("pointerdown", onDown, true);
    document.addEventListener("pointerup", onUp, true);
    document.addEventListener("selectionchange", read);
    // The passage moves with the text it is in.
    document.addEventListener("scroll", read, true);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("pointerdown", onDown, true);
      document.removeEventListener("pointerup", onUp, true);
      document.removeEventListener("selectionchange", read);
      document.removeEventListener("scroll", read, true);
    };
  }, [enabled]);

  const clear = useCallback(() => {
    document.getSelection()?.removeAllRanges();
    setSelection(null);
  }, []);
  return [selection, clear];
}
