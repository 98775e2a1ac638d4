import { Check } from "lucide-react";
import { createContext, type ReactNode, useCallback, useContext, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

import { useLanguage } from "../i18n/LanguageContext";
import { useInnermostModal } from "./modalLayer";
import { CloseButton } from "./CloseButton";

const shownFor = 5000;

const ToastContext = createContext<(text: string) => void>(() => {});

// notify(text): shows the text for five seconds; a new one replaces it and starts again.
export function useNotify(): (text: string) => void {
  return useContext(ToastContext);
}

export function ToastProvider({ children, aboveReader }: { children: ReactNode; aboveReader: boolean }) {
  const { t } = useLanguage();
  const [text, setText] = useState<string | null>(null);
  const timer = useRef<number | undefined>(undefined);
  // Above an open dialog the toast is drawn inside it: anywhere else it would be under the backdrop.
  const dialog = useInnermostModal();

  const notify = useCallback((next: string) => {
    setText(next);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setText(null), shownFor);
  }, []);

  useEffect(() => () => window.clearTimeout(timer.current), []);

  return (
    <ToastContext.Provider value={notify}>
      {children}
      {text !== null &&
        createPortal(
          <div className={aboveReader ? "toast toast-above-reader" : "toast"} role="status">
            <Check size={16} aria-hidden />
            <span>{text}</span>
            <CloseButton label={t("关闭提示")} onClick={() => setText(null)} />
          </div>,
          dialog ?? document.body,
        )}
    </ToastContext.Provider>
  );
}

// Runs a screen action that has no error display of its own: a failure becomes a toast.
export function useActionRunner(): <T>(action: () => Promise<T>) => Promise<T | undefined> {
  const notify = useNotify();
  const { errorText } = useLanguage();
  return useCallback(
    async <T,>(action: () => Promise<T>) => {
      try {
        return await action();
      } catch (failure) {
        notify(errorText(failure, "操作未完成，请再试一次。"));
        return undefined;
      }
    },
    [notify, errorText],
  );
}
