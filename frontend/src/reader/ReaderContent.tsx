import type { ReactNode } from "react";

import type { LoadedBook } from "../books/types";
import { useLanguage } from "../i18n/LanguageContext";
import { pageBox, type Size } from "./fit";
import { ImagePage } from "./ImagePage";
import { PdfPage } from "./PdfPage";
import { TextChapter } from "./TextChapter";
import type { OpenedBook } from "./useOpenedBook";
import type { PageShapes } from "./usePageShapes";
import type { Position } from "./usePosition";
import type { ReadingOptions } from "./useReadingOptions";

export interface ReaderContentProps {
  opened: OpenedBook;
  position: Position;
  options: ReadingOptions;
  fit: Size;
  // The later page of a spread stands on the left.
  rightToLeft: boolean;
  shapes: PageShapes;
  author: string;
  // What lies over page n: its translated regions, while they are shown.
  overPage: (page: number) => ReactNode;
  onBack: () => void;
}

// What the content area shows: the pages or chapter in view, or why there is nothing to show.
export function ReaderContent(props: ReaderContentProps) {
  const { opened, position, options, fit, author, overPage, onBack } = props;
  const { t } = useLanguage();
  const { loaded } = opened;

  if (opened.error !== null) {
    return (
      <div className="reader-state reader-failed" role="alert">
        <h2>{t("这本作品暂时无法打开")}</h2>
        <p>{opened.error}</p>
        <button type="button" className="primary-button" onClick={onBack}>
          {t("返回书库")}
        </button>
      </div>
    );
  }
  if (!loaded) return <p className="reader-state">{t("正在翻开你的作品…")}</p>;
  if (loaded.kind === "text") {
    const chapter = loaded.chapters[position.position - 1];
    if (!chapter) return null;
    return (
      <TextChapter
        chapter={chapter}
        position={position.position}
        total={loaded.total}
        author={author}
        textSize={options.textSize}
        onPrevious={position.previous}
        onNext={position.next}
      />
    );
  }
  return (
    <PageSpread
      loaded={loaded}
      shown={props.rightToLeft ? position.shown.toReversed() : position.shown}
      // A wide page has the whole width even in two-page mode: it is a spread of its own.
      box={(page) => pageBox(fit, options.twoPage && !props.shapes.isWide(page))}
      zoom={options.zoom}
      onShape={props.shapes.learn}
      overPage={overPage}
    />
  );
}

interface PageSpreadProps {
  loaded: Exclude<LoadedBook, { kind: "text" }>;
  // In the order they stand, left to right.
  shown: number[];
  box: (page: number) => Size;
  zoom: number;
  onShape: (page: number, width: number, height: number) => void;
  overPage: (page: number) => ReactNode;
}

// Only the pages in view are drawn: one, or two side by side.
function PageSpread({ loaded, shown, box, zoom, onShape, overPage }: PageSpreadProps) {
  return (
    <div className="reader-spread">
      {shown.map((number) => {
        if (loaded.kind === "pdf") {
          return (
            <PdfPage
              key={number}
              pdf={loaded.pdf}
              number={number}
              box={box(number)}
              zoom={zoom}
              onShape={(width, height) => onShape(number, width, height)}
            >
              {overPage(number)}
            </PdfPage>
          );
        }
        const page = loaded.pages[number - 1];
        return (
          page && (
            <ImagePage
              key={number}
              page={page}
              box={box(number)}
              zoom={zoom}
              onShape={(width, height) => onShape(number, width, height)}
            >
              {overPage(number)}
            </ImagePage>
          )
        );
      })}
    </div>
  );
}
