import { useRef } from "react";

import { reader } from "../bridge/reader";
import { useLanguage } from "../i18n/LanguageContext";
import type { WorkSession } from "./useWorkSession";

export interface BookmarkOptions {
  session: WorkSession;
  position: number;
  // Nothing can be marked before the work is loaded: the stored position may lie beyond its end.
  loaded: boolean;
  textWork: boolean;
}

export interface Bookmarks {
  // Ascending.
  numbers: number[];
  marked: boolean;
  // "第 {0} 章" or "第 {0} 页".
  location: (number: number) => string;
  // The given name, else the location.
  name: (number: number) => string;
  add: () => void;
  remove: (number: number) => void;
  // Fails with the host's error, for the rename dialog to show.
  rename: (number: number, name: string) => Promise<void>;
}

export function useBookmarks({ session, position, loaded, textWork }: BookmarkOptions): Bookmarks {
  const { t, errorText } = useLanguage();
  const adding = useRef(false);
  const { record } = session;
  const list = record.bookmarks;
  const location = (number: number) => t(textWork ? "第 {0} 章" : "第 {0} 页", number);

  const add = () => {
    if (!loaded || adding.current || list.includes(position)) return;
    adding.current = true;
    reader
      .update(record.id, { bookmarks: [...list, position] })
      .then(
        (summary) => {
          session.apply(summary);
          session.notify(t("已添加书签，可在列表中按需重命名"));
        },
        (failure: unknown) => session.notify(errorText(failure, "书签未保存，请重试。")),
      )
      .finally(() => {
        adding.current = false;
      });
  };

  const remove = (number: number) => session.save({ bookmarks: list.filter((each) => each !== number) });

  const rename = async (number: number, name: string) => {
    const summary = await reader.update(record.id, {
      bookmarks: list.includes(number) ? list : [...list, number],
      bookmarkNames: { ...record.bookmarkNames, [String(number)]: name },
    });
    session.apply(summary);
  };

  return {
    numbers: [...list].sort((a, b) => a - b),
    marked: list.includes(position),
    location,
    name: (number) => record.bookmarkNames?.[String(number)] ?? location(number),
    add,
    remove,
    rename,
  };
}
