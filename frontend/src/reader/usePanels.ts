import { useState } from "react";

// Below this window width the sidebar and the study panel take turns.
const narrowWindow = 1000;

export interface StudyPanelSwitch {
  studyOpen: boolean;
  setStudyOpen: (open: boolean) => void;
}

// The sidebar's tab is kept while the reader is open, also while the sidebar is closed.
export function usePanels(study: StudyPanelSwitch, firstTab: string) {
  const [sidebarOpen, setSidebarOpen] = useState(false);
  const [tab, setTab] = useState(firstTab);
  const narrow = () => window.innerWidth < narrowWindow;

  const openSidebar = () => {
    if (!sidebarOpen && narrow()) study.setStudyOpen(false);
    setSidebarOpen(true);
  };

  return {
    sidebarOpen,
    tab,
    selectTab: setTab,
    closeSidebar: () => setSidebarOpen(false),
    // A tab's toolbar button: opens the sidebar on that tab, or closes it when it already shows it.
    toggleSidebar: (chosen: string) => {
      if (sidebarOpen && tab === chosen) {
        setSidebarOpen(false);
        return;
      }
      setTab(chosen);
      openSidebar();
    },
    toggleStudy: () => {
      if (!study.studyOpen && narrow()) setSidebarOpen(false);
      study.setStudyOpen(!study.studyOpen);
    },
  };
}

export type Panels = ReturnType<typeof usePanels>;
