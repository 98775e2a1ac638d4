import { useEffect, useRef, useState } from "react";

import { reader } from "../bridge/reader";
import type { Snapshot, UpdateInfo } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { markSnapshot } from "../lib/timing";

// The first snapshot, asked for as soon as the page's script runs so that it travels while the
// frame is drawn; a large library takes a good part of start-up to arrive.
let early: Promise<Snapshot> | undefined;

export function requestLibraryEarly(): void {
  early ??= reader.library();
  // Its failure is shown by the frame that takes it, not reported as unhandled meanwhile.
  early.catch(() => {});
}

function firstLibrary(): Promise<Snapshot> {
  const first = early ?? reader.library();
  early = undefined;
  return first;
}

// The library as the frame shows it, asked for once at start together with the update check, and
// the theme of its reading settings on the root element.
export function useLibrarySnapshot() {
  const { errorText } = useLanguage();
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);

  const startErrorText = useRef(errorText);
  useEffect(() => {
    firstLibrary().then(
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
