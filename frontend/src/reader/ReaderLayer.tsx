import { ArrowLeft } from "lucide-react";
import { useEffect, useState } from "react";

import { reader } from "../bridge/reader";
import type { BookSummary } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";

// The reader, loaded on first use. It shows the open work; the reading view itself replaces the
// page count shown here.
export default function ReaderLayer({ book, onClose }: { book: BookSummary; onClose: () => void }) {
  const { t } = useLanguage();
  const [pages, setPages] = useState<number | null>(null);

  useEffect(() => {
    let cancelled = false;
    if (book.format !== "PDF") return;
    void (async () => {
      const detail = await reader.detail(book.id);
      const { countPdfPages } = await import("../books/pdf");
      const count = await countPdfPages(detail.url);
      if (!cancelled) setPages(count);
    })().catch(() => {});
    return () => {
      cancelled = true;
    };
  }, [book]);

  return (
    <div className="reader-layer" role="dialog" aria-label={book.title}>
      <header className="reader-top">
        <button type="button" className="link-button" onClick={onClose}>
          <ArrowLeft size={16} aria-hidden /> {t("返回书库")}
        </button>
        <h2>{book.title}</h2>
      </header>
      <div className="reader-body">
        <p>{pages === null ? t("正在打开作品…") : `${pages} ${t("页")}`}</p>
      </div>
    </div>
  );
}
