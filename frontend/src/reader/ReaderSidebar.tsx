import { Bookmark, type LucideIcon, NotebookPen, PanelLeftClose, TableOfContents } from "lucide-react";
import { type KeyboardEvent, type ReactNode, useId } from "react";

import { useLanguage } from "../i18n/LanguageContext";
import { BookmarksPanel } from "./BookmarksPanel";
import { ContentsPanel } from "./ContentsPanel";
import { IconButton } from "./IconButton";
import { NotesPanel } from "./notes/NotesPanel";
import type { Reading } from "./useReader";

// What a tab's panel is given.
export interface SidebarPanelProps {
  reading: Reading;
  onRename: (number: number) => void;
}

// One tab of the sidebar, with its button in the toolbar.
export interface SidebarTab {
  id: string;
  // The dictionary key of its name.
  label: string;
  icon: LucideIcon;
  panel: (props: SidebarPanelProps) => ReactNode;
}

export const sidebarTabs: readonly SidebarTab[] = [
  {
    id: "contents",
    label: "目录",
    icon: TableOfContents,
    panel: ({ reading }) => (
      <ContentsPanel
        loaded={reading.opened.loaded}
        position={reading.position.position}
        pageWork={!reading.textWork}
        contentArea={reading.contentArea}
        onJump={reading.position.goTo}
      />
    ),
  },
  {
    id: "bookmarks",
    label: "书签",
    icon: Bookmark,
    panel: ({ reading, onRename }) => (
      <BookmarksPanel
        bookmarks={reading.bookmarks}
        position={reading.position.position}
        onJump={reading.position.goTo}
        onRename={onRename}
      />
    ),
  },
  {
    id: "notes",
    label: "笔记",
    icon: NotebookPen,
    panel: ({ reading }) => <NotesPanel notes={reading.notes} />,
  },
];

// The sidebar beside the content area: tabs over the panel of the chosen one.
export function ReaderSidebar({ reading, onRename }: SidebarPanelProps) {
  const { t } = useLanguage();
  const { panels } = reading;
  const ids = useId();
  const chosen = sidebarTabs.find((tab) => tab.id === panels.tab) ?? (sidebarTabs[0] as SidebarTab);

  // Arrows move between the tabs, as in any tab list.
  const onKeyDown = (event: KeyboardEvent) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
    if (!step) return;
    event.preventDefault();
    const at = sidebarTabs.indexOf(chosen);
    const next = sidebarTabs[(at + step + sidebarTabs.length) % sidebarTabs.length] as SidebarTab;
    panels.selectTab(next.id);
    document.getElementById(`${ids}-${next.id}`)?.focus();
  };

  return (
    <aside className="reader-sidebar" aria-label={t(chosen.label)}>
      <header>
        <div role="tablist" aria-label={t("侧栏")} className="reader-sidebar-tabs" onKeyDown={onKeyDown}>
          {sidebarTabs.map((tab) => (
            <button
              key={tab.id}
              id={`${ids}-${tab.id}`}
              type="button"
              role="tab"
              aria-selected={tab === chosen}
              aria-controls={`${ids}-panel`}
              tabIndex={tab === chosen ? 0 : -1}
              onClick={() => panels.selectTab(tab.id)}
            >
              <tab.icon size={15} aria-hidden /> {t(tab.label)}
            </button>
          ))}
        </div>
        <IconButton label={t("收起侧栏")} onClick={panels.closeSidebar}>
          <PanelLeftClose size={16} aria-hidden />
        </IconButton>
      </header>
      <div id={`${ids}-panel`} role="tabpanel" aria-labelledby={`${ids}-${chosen.id}`} className="reader-sidebar-panel">
        {chosen.panel({ reading, onRename })}
      </div>
    </aside>
  );
}
