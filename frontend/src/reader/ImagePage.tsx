import { type ReactNode, useState } from "react";

import type { LoadedPage } from "../books/types";
import { useLanguage } from "../i18n/LanguageContext";
import { markPageDrawn } from "../lib/timing";
import { assumedImageRatio, imageFrame, type Size } from "./fit";

export interface ImagePageProps {
  page: LoadedPage;
  // The room this page has.
  box: Size;
  zoom: number;
  // The picture's natural size, once it has loaded.
  onShape?: (width: number, height: number) => void;
  // Drawn over the picture, in a frame exactly its size.
  children?: ReactNode;
}

// One picture page, fitted into its box with its own width-to-height ratio once that is known.
export function ImagePage({ page, box, zoom, onShape, children }: ImagePageProps) {
  const { t } = useLanguage();
  const [ratio, setRatio] = useState(assumedImageRatio);
  const [missing, setMissing] = useState(false);
  const size = imageFrame(box, ratio, zoom);

  if (missing) {
    return (
      <div className="reader-page-failed" style={size} role="alert">
        {t("第 {0} 页图片缺失，请检查原目录。", page.number)}
      </div>
    );
  }
  return (
    <div className="reader-page" style={size}>
      <img
        src={page.url}
        alt={t("第 {0} 页", page.number)}
        draggable={false}
        onLoad={(event) => {
          const { naturalWidth, naturalHeight } = event.currentTarget;
          if (naturalWidth > 0 && naturalHeight > 0) setRatio(naturalWidth / naturalHeight);
          onShape?.(naturalWidth, naturalHeight);
          markPageDrawn();
        }}
        onError={() => setMissing(true)}
      />
      {children}
    </div>
  );
}
