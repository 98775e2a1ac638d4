import { useState } from "react";

// Below this window width the bookmarks sidebar and the study panel take turns.
const narrowWindow = 1000;

export interface StudyPanelSwitch {
  studyOpen: boolean;
  setStudyOpen: (open: boolean) => void;
}

export function usePanels(study: StudyPanelSwitch) {
  const [bookmarksOpen, setBookmarksOpen] = useState(false);
  const narrow = () => window.innerWidth < narrowWindow;

  return {
    bookmarksOpen,
    closeBookmarks: () => setBookmarksOpen(false),
    toggleBookmarks: () => {
      if (!bookmarksOpen && narrow()) study.setStudyOpen(false);
      setBookmarksOpen(!bookmarksOpen);
    },
    toggleStudy: () => {
      if (!study.studyOpen && narrow()) setBookmarksOpen(false);
      study.setStudyOpen(!study.studyOpen);
    },
  };
}
