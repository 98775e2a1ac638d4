import { useCallback, useEffect, useRef, useState } from "react";

import { reader } from "../bridge/reader";
import type { BookSummary } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { useNotify } from "../ui/toast";
import { useLatest } from "./useLatest";

// One opening of a work: the latest record the host gave back, and what answers arriving later may
// still do. Once the reader has closed, records and toasts from late answers are dropped.
export interface WorkSession {
  record: BookSummary;
  // Takes a record the host returned and hands it to the shell.
  apply: (summary: BookSummary) => void;
  // A toast, unless the reader has closed meanwhile.
  notify: (text: string) => void;
  isOpen: () => boolean;
  // Stores changes of the work's record (position, favourite, bookmarks); a failure is a toast.
  save: (changes: Record<string, unknown>) => void;
}

export function useWorkSession(book: BookSummary, onUpdate: (summary: BookSummary) => void): WorkSession {
  const { t, errorText } = useLanguage();
  const toast = useNotify();
  const [record, setRecord] = useState(book);
  const shellUpdate = useLatest(onUpdate);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const isOpen = useCallback(() => open.current, []);
  const apply = useCallback(
    (summary: BookSummary) => {
      if (!open.current) return;
      setRecord(summary);
      shellUpdate.current(summary);
    },
    [shellUpdate],
  );
  const notify = useCallback(
    (text: string) => {
      if (open.current) toast(text);
    },
    [toast],
  );
  const save = useCallback(
    (changes: Record<string, unknown>) => {
      reader.update(book.id, changes).then(apply, (failure: unknown) => {
        notify(t("阅读记录未保存：{0}", errorText(failure, "请重试")));
      });
    },
    [book.id, apply, notify, t, errorText],
  );

  return { record, apply, notify, isOpen, save };
}
