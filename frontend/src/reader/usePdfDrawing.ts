import type { PDFPageProxy, RenderTask } from "pdfjs-dist";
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
