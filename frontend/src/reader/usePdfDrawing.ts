import type { PDFPageProxy, RenderTask, TextLayer } from "pdfjs-dist";
import { type RefObject, useEffect, useRef, useState } from "react";

import { markPageDrawn } from "../lib/timing";
import { wholePixels } from "./fit";

// Later drawings wait for the zoom or the window size to settle.
const redrawDelay = 120;
// Beyond twice the pixels, sharper pages cost more memory than the eye gains.
const largestPixelRatio = 2;

function copyInto(target: HTMLCanvasElement | null, source: HTMLCanvasElement) {
  if (!target) return;
  target.width = source.width;
  target.height = source.height;
  target.getContext("2d")?.drawImage(source, 0, 0);
}

// Draws the page at `scale` into an off-screen canvas and copies it onto the visible one only when
// complete, so the previous picture stays until the new one is ready. A drawing that a newer one
// supersedes, or whose page goes away, is cancelled. Returns the failure of the latest drawing.
export function usePdfDrawing(page: PDFPageProxy | null, scale: number, visible: RefObject<HTMLCanvasElement | null>) {
  const [failure, setFailure] = useState<unknown>(null);
  const started = useRef(false);

  useEffect(() => {
    if (!page) return;
    let superseded = false;
    let task: RenderTask | null = null;

    const draw = () => {
      const pixelRatio = Math.min(largestPixelRatio, window.devicePixelRatio || 1);
      const viewport = page.getViewport({ scale: scale * pixelRatio });
      const canvas = document.createElement("canvas");
      const pixels = wholePixels(viewport);
      canvas.width = pixels.width;
      canvas.height = pixels.height;
      task = page.render({ canvas, viewport });
      task.promise.then(
        () => {
          if (superseded) return;
          copyInto(visible.current, canvas);
          markPageDrawn();
          setFailure(null);
        },
        (error: unknown) => {
          if (!superseded) setFailure(error ?? new Error());
        },
      );
    };

    let timer: number | undefined;
    if (started.current) timer = window.setTimeout(draw, redrawDelay);
    else {
      started.current = true;
      draw();
    }
    return () => {
      superseded = true;
      window.clearTimeout(timer);
      task?.cancel();
    };
  }, [page, scale, visible]);

  return failure;
}

// Selecting and copying in a text layer. Pressing starts a selection: until the pointer is up, the
// end-of-content block covers the page, so that dragging past the last word does not select from
// the page's start. A copy is plain text (the layer's words are transparent, and pasted with their
// style they would be invisible), with ligatures and compatibility forms spelt out as PDF.js does.
function bindSelecting(layer: HTMLElement, normalize: (text: string) => string): () => void {
  const start = () => layer.classList.add("selecting");
  const end = () => layer.classList.remove("selecting");
  const copy = (event: ClipboardEvent) => {
    event.clipboardData?.setData("text/plain", normalize(document.getSelection()?.toString() ?? "").replaceAll("\0", ""));
    event.preventDefault();
  };
  layer.addEventListener("mousedown", start);
  layer.addEventListener("copy", copy);
  document.addEventListener("pointerup", end);
  window.addEventListener("blur", end);
  return () => {
    layer.removeEventListener("mousedown", start);
    layer.removeEventListener("copy", copy);
    document.removeEventListener("pointerup", end);
    window.removeEventListener("blur", end);
  };
}

// PDF.js's text layer of the page inside `container`: the page's text, invisible, selectable and
// copyable, laid exactly over the drawn page at every zoom. Built once per page and laid out again
// when the scale changes. Returns a number that changes whenever its text is newly in place, and
// null until then.
export function usePdfTextLayer(page: PDFPageProxy | null, scale: number, container: RefObject<HTMLDivElement | null>) {
  const [version, setVersion] = useState<number | null>(null);
  const layer = useRef<TextLayer | null>(null);
  const latestScale = useRef(scale);
  latestScale.current = scale;

  useEffect(() => {
    const element = container.current;
    if (!page || !element) return;
    let gone = false;
    let unbind = () => {};
    const build = async () => {
      // PDF.js is loaded already: the page came from it.
      const { TextLayer, normalizeUnicode } = await import("pdfjs-dist");
      const textContentSource = await page.getTextContent();
      if (gone) return;
      const scaleNow = latestScale.current;
      element.style.setProperty("--total-scale-factor", String(scaleNow));
      const built = new TextLayer({ textContentSource, container: element, viewport: page.getViewport({ scale: scaleNow }) });
      layer.current = built;
      await built.render();
      if (gone) return;
      const end = document.createElement("div");
      end.className = "endOfContent";
      element.append(end);
      unbind = bindSelecting(element, normalizeUnicode);
      setVersion((previous) => (previous ?? 0) + 1);
    };
    // A page without text, or whose text cannot be read, is still drawn: it just has nothing to select.
    build().catch(() => {});
    return () => {
      gone = true;
      layer.current?.cancel();
      layer.current = null;
      unbind();
      element.replaceChildren();
      setVersion(null);
    };
  }, [page, container]);

  useEffect(() => {
    const element = container.current;
    if (!page || !element || !layer.current) return;
    element.style.setProperty("--total-scale-factor", String(scale));
    layer.current.update({ viewport: page.getViewport({ scale }) });
  }, [page, scale, container, version]);

  return version;
}
