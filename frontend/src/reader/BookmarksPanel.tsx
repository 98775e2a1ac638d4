import { BookmarkCheck, BookmarkPlus, Pencil, Trash } from "lucide-react";

import { useLanguage } from "../i18n/LanguageContext";
import { IconButton } from "./IconButton";
import type { Bookmarks } from "./useBookmarks";

export interface BookmarksPanelProps {
  bookmarks: Bookmarks;
  position: number;
  onJump: (number: number) => void;
  onRename: (number: number) => void;
}

export function BookmarksPanel({ bookmarks, position, onJump, onRename }: BookmarksPanelProps) {
  const { t } = useLanguage();
  return (
    <div className="reader-bookmarks">
      <button type="button" className="secondary-button reader-bookmark-add" onClick={bookmarks.add}>
        {bookmarks.marked ? <BookmarkCheck size={16} aria-hidden /> : <BookmarkPlus size={16} aria-hidden />}
        {t(bookmarks.marked ? "已添加当前页书签" : "添加当前页书签")}
      </button>
      {bookmarks.numbers.length === 0 ? (
        <div className="reader-bookmarks-empty">
          <p>{t("还没有书签。")}</p>
          <p className="muted">{t("点击上方按钮或按 B，记住这一页。")}</p>
        </div>
      ) : (
        <ul>
          {bookmarks.numbers.map((number) => (
            <BookmarkRow
              key={number}
              name={bookmarks.name(number)}
              location={bookmarks.location(number)}
              current={number === position}
              onJump={() => onJump(number)}
              onRename={() => onRename(number)}
              onDelete={() => bookmarks.remove(number)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}

interface BookmarkRowProps {
  name: string;
  location: string;
  current: boolean;
  onJump: () => void;
  onRename: () => void;
  onDelete: () => void;
}

function BookmarkRow({ name, location, current, onJump, onRename, onDelete }: BookmarkRowProps) {
  const { t } = useLanguage();
  return (
    <li className={current ? "current" : undefined} aria-current={current ? "location" : undefined}>
      <button type="button" className="reader-bookmark-jump" title={t("跳转到书签 {0}", name)} onClick={onJump}>
        <span className="reader-bookmark-name">{name}</span>
        <span className="reader-bookmark-location">{location}</span>
      </button>
      <IconButton label={t("重命名书签 {0}", name)} onClick={onRename}>
        <Pencil size={14} aria-hidden />
      </IconButton>
      <IconButton label={t("删除书签 {0}", name)} onClick={onDelete}>
        <Trash size={14} aria-hidden />
      </IconButton>
    </li>
  );
}
