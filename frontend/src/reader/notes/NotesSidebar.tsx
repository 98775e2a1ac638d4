import { PanelLeftClose } from "lucide-react";

import { useLanguage } from "../../i18n/LanguageContext";
import { IconButton } from "../IconButton";
import { NotesPanel } from "./NotesPanel";
import type { Notes } from "./useNotes";

// The notes panel in the reader's left sidebar, in the place of the bookmarks.
export function NotesSidebar({ notes, onCollapse }: { notes: Notes; onCollapse: () => void }) {
  const { t } = useLanguage();
  return (
    <aside className="reader-bookmarks reader-notes" aria-label={t("笔记")}>
      <header>
        <h2>{t("笔记")}</h2>
        <IconButton label={t("收起笔记")} onClick={onCollapse}>
          <PanelLeftClose size={16} aria-hidden />
        </IconButton>
      </header>
      <NotesPanel notes={notes} />
    </aside>
  );
}
