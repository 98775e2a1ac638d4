import type { PDFDocumentProxy, PDFPageProxy } from "pdfjs-dist";
import { type ReactNode, useEffect, useRef, useState } from "react";

import "./textLayer.css";

import { useLanguage } from "../i18n/LanguageContext";
import { pdfScale, type Size, wholePixels } from "./fit";
import { useHighlights } from "./notes/NotesContext";
import { useLatest } from "./useLatest";
import { usePdfDrawing, usePdfTextLayer } from "./usePdfDrawing";

export interface PdfPageProps {
  pdf: PDFDocumentProxy;
  number: number;
  // The room this page has.
  box: Size;
  zoom: number;
  // The page's size at scale 1, once known.
  onShape?: (width: number, height: number) => void;
  // Drawn over the page, in a frame exactly its size.
  children?: ReactNode;
}

type PageState = { page: PDFPageProxy; size: Size } | { failure: unknown } | null;

// The page and its size at scale 1.
function usePdfPage(pdf: PDFDocumentProxy, number: number): PageState {
  const [state, setState] = useState<PageState>(null);
  useEffect(() => {
    let current = true;
    pdf.getPage(number).then(
      (page) => {
        const { width, height } = page.getViewport({ scale: 1 });
        if (current) setState({ page, size: { width, height } });
      },
      (failure: unknown) => {
        if (current) setState({ failure: failure ?? new Error() });
      },
    );
    return () => {
      current = false;
    };
  }, [pdf, number]);
  return state;
}

function PageFailure({ failure, size }: { failure: unknown; size?: Size }) {
  const { t, errorText } = useLanguage();
  return (
    <div className="reader-page-failed" style={size} role="alert">
      {t("这一页暂时无法显示：{0}", errorText(failure, "文件暂时无法读取。"))}
    </div>
  );
}

export function PdfPage({ pdf, number, box, zoom, onShape, children }: PdfPageProps) {
  const state = usePdfPage(pdf, number);
  const canvas = useRef<HTMLCanvasElement>(null);
  const ready = state !== null && "page" in state ? state : null;
  const shape = useLatest(onShape);
  const pageSize = ready?.size;
  useEffect(() => {
    if (pageSize) shape.current?.(pageSize.width, pageSize.height);
  }, [pageSize, shape]);
  const scale = ready ? pdfScale(box, ready.size, zoom) : 0;
  const drawingFailure = usePdfDrawing(ready?.page ?? null, scale, canvas);
  const textLayer = useRef<HTMLDivElement>(null);
  const textVersion = usePdfTextLayer(ready?.page ?? null, scale, textLayer);
  const onHighlightClick = useHighlights(textLayer, number, textVersion);

  if (state === null) return null;
  if (!ready) return <PageFailure failure={"failure" in state ? state.failure : null} />;
  const size = wholePixels({ width: ready.size.width * scale, height: ready.size.height * scale });
  return (
    <div className="reader-page" style={size}>
      <canvas ref={canvas} style={size} hidden={drawingFailure !== null} />
      <div
        ref={textLayer}
        className="reader-text-layer"
        hidden={drawingFailure !== null}
        data-note-location={number}
        onClick={onHighlightClick}
      />
      {drawingFailure !== null ? <PageFailure failure={drawingFailure} size={size} /> : children}
    </div>
  );
}
