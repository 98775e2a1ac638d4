import { useEffect, useRef, useState } from "react";

import { useLanguage } from "../i18n/LanguageContext";
import { ModalDialog } from "../ui/ModalDialog";

// The host accepts names of 1 to 80 characters after trimming.
const longestName = 80;

export interface BookmarkDialogProps {
  // "第 {0} 页" or "第 {0} 章".
  location: string;
  name: string;
  // Fails with the host's error, which the dialog shows.
  onSave: (name: string) => Promise<void>;
  onSaved: () => void;
  onClose: () => void;
}

export function BookmarkDialog({ location, name: initialName, onSave, onSaved, onClose }: BookmarkDialogProps) {
  const { t, errorText } = useLanguage();
  const [name, setName] = useState(initialName.slice(0, longestName));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const trimmed = name.trim();

  // The field is the dialog's first control, so the dialog's own focusing on opening keeps it.
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const save = async () => {
    if (saving || trimmed === "") return;
    setSaving(true);
    setError(null);
    try {
      await onSave(trimmed);
      onSaved();
    } catch (failure) {
      setError(errorText(failure, "书签保存失败，请重试。"));
      setSaving(false);
    }
  };

  return (
    <ModalDialog open label={t("重命名书签")} busy={saving} onClose={onClose} className="bookmark-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <h2>{t("重命名书签")}</h2>
        <p className="bookmark-dialog-location">{location}</p>
        <input
          ref={field}
          aria-label={t("书签名称")}
          value={name}
          maxLength={longestName}
          onChange={(event) => setName(event.target.value.slice(0, longestName))}
        />
        {error !== null && (
          <p className="bookmark-dialog-error" role="alert">
            {error}
          </p>
        )}
        <div className="bookmark-dialog-actions">
          <button type="button" className="secondary-button" disabled={saving} onClick={onClose}>
            {t("取消")}
          </button>
          <button type="submit" className="primary-button" disabled={saving || trimmed === ""}>
            {t("保存书签")}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
