import { useEffect, useRef, useState } from "react";

import { reader } from "../bridge/reader";
import type { Snapshot, UpdateInfo } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { markSnapshot } from "../lib/timing";

// The library as the frame shows it, asked for once at start together with the update check, and
// the theme of its reading settings on the root element.
export function useLibrarySnapshot() {
  const { errorText } = useLanguage();
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);

  const startErrorText = useRef(errorText);
  useEffect(() => {
    reader.library().then(
      (first) => {
        markSnapshot();
        setSnapshot(first);
      },
      (failure) => setLoadError(startErrorText.current(failure, "书库暂时无法打开")),
    );
    reader.checkUpdate().then(setUpdate, () => {});
  }, []);

  useEffect(() => {
    document.documentElement.dataset.theme = snapshot?.settings.theme || "paper";
  }, [snapshot?.settings.theme]);

  return { snapshot, setSnapshot, loadError, update };
}
