import { useState } from "react";

import { reader } from "../bridge/reader";
import type { BookSummary } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { useLibrary } from "../lib/libraryContext";
import { useNotify } from "../ui/toast";

// Reverses a work's favourite mark through the host and shows the returned record; the same on a
// card and in the detail dialog.
export function useFavoriteToggle(book: BookSummary): { toggle: () => void; pending: boolean } {
  const { actions } = useLibrary();
  const { t } = useLanguage();
  const notify = useNotify();
  const [pending, setPending] = useState(false);
  const toggle = () => {
    setPending(true);
    void actions
      .run(async () => {
        const summary = await reader.update(book.id, { favorite: !book.favorite });
        actions.applySummary(summary);
        notify(t(summary.favorite ? "已加入收藏" : "已取消收藏"));
      })
      .finally(() => setPending(false));
  };
  return { toggle, pending };
}
