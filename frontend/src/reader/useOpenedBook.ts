import { useCallback, useEffect, useState } from "react";

import { requestCover } from "../books/covers";
import { loadBook } from "../books/loadBook";
import type { LoadedBook } from "../books/types";
import { reader } from "../bridge/reader";
import type { BookDetail, BookSummary } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { markOpening } from "../lib/timing";
import { useLatest } from "./useLatest";

interface Opening {
  detail: BookDetail | null;
  loaded: LoadedBook | null;
  // The reason the work could not be opened, ready to show.
  error: string | null;
}

export interface OpenedBook extends Opening {
  // Reads the detail again (after a translation was stored); the loaded pages stay as they are,
  // since the translated entries live in the detail.
  reloadDetail: () => Promise<void>;
}

export interface OpeningOptions {
  bookId: string;
  // A record from the cover step, for a work that had no cover yet.
  onRecord: (summary: BookSummary) => void;
}

// Fetches the work's detail and loads it. The loaded work is released exactly once: when the reader
// closes, or as soon as it arrives if the reader closed while it was loading.
export function useOpenedBook({ bookId, onRecord }: OpeningOptions): OpenedBook {
  const language = useLanguage();
  const [opened, setOpened] = useState<Opening>({ detail: null, loaded: null, error: null });
  const latest = useLatest({ language, onRecord });

  useEffect(() => {
    let closed = false;
    let held: LoadedBook | null = null;

    const coverFor = async (detail: BookDetail, loaded: LoadedBook) => {
      const summary = await requestCover(bookId, loaded, detail);
      if (!closed && summary) latest.current.onRecord(summary);
    };

    const open = async () => {
      try {
        const detail = await reader.detail(bookId);
        if (closed) return;
        markOpening();
        const loaded = await loadBook(detail, { t: latest.current.language.t });
        if (closed) {
          loaded.cleanup();
          return;
        }
        held = loaded;
        setOpened({ detail, loaded, error: null });
        if (!detail.cover) void coverFor(detail, loaded);
      } catch (failure) {
        if (closed) return;
        const error = latest.current.language.errorText(failure, "文件暂时无法读取。");
        setOpened({ detail: null, loaded: null, error });
      }
    };

    void open();
    return () => {
      closed = true;
      held?.cleanup();
    };
  }, [bookId, latest]);

  const reloadDetail = useCallback(async () => {
    const detail = await reader.detail(bookId);
    setOpened((current) => (current.detail ? { ...current, detail } : current));
  }, [bookId]);

  return { ...opened, reloadDetail };
}
