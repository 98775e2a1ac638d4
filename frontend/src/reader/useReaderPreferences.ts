import { useCallback, useEffect, useState } from "react";

import { reader } from "../bridge/reader";
import type { ReaderPreferences } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import type { WorkSession } from "./useWorkSession";

export const defaultPreferences: ReaderPreferences = { direction: "ltr", offset: "none", strip: false };

type Choice = Partial<ReaderPreferences>;

// The work's reading direction, spread offset and thumbnail strip. They are asked for alongside
// the work's detail, so opening never waits on them; until they arrive the defaults hold, and a
// choice made meanwhile wins over what arrives. Each choice is stored at once; a failed store is a
// toast, and the choice still holds for this reading.
export function useReaderPreferences(session: WorkSession) {
  const { t, errorText } = useLanguage();
  const workId = session.record.id;
  const [stored, setStored] = useState<ReaderPreferences>(defaultPreferences);
  const [chosen, setChosen] = useState<Choice>({});

  useEffect(() => {
    let current = true;
    reader.readerPreferences(workId).then(
      (preferences) => {
        if (current) setStored({ ...defaultPreferences, ...preferences });
      },
      // The defaults are a fine way to read; nothing to report.
      () => {},
    );
    return () => {
      current = false;
    };
  }, [workId]);

  const preferences: ReaderPreferences = { ...stored, ...chosen };
  const { notify } = session;

  const choose = useCallback(
    (choice: Choice) => {
      setChosen((was) => ({ ...was, ...choice }));
      reader.setReaderPreferences(workId, choice).catch((failure: unknown) => {
        notify(t("阅读偏好未保存：{0}", errorText(failure, "请重试")));
      });
    },
    [workId, notify, t, errorText],
  );

  return {
    ...preferences,
    rtl: preferences.direction === "rtl",
    toggleDirection: () => choose({ direction: preferences.direction === "rtl" ? "ltr" : "rtl" }),
    toggleOffset: () => choose({ offset: preferences.offset === "cover" ? "none" : "cover" }),
    toggleStrip: () => choose({ strip: !preferences.strip }),
  };
}

export type ReadingPreferences = ReturnType<typeof useReaderPreferences>;
