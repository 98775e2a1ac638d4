import "./translation.css";

import { type JSX, useEffect, useRef, useState } from "react";

import { SignInDialog } from "../account/SignInDialog";
import { reader } from "../bridge/reader";
import type { BookSummary, TranslationState } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { ModalDialog } from "../ui/ModalDialog";
import { TranslationPanel } from "./TranslationPanel";
import type { TranslationWork } from "./translationTasks";
import { CloseButton } from "../ui/CloseButton";

export interface TranslationTaskDialogProps {
  work: TranslationWork;
  onApplied: (book: BookSummary) => void;
  onClose: () => void;
}

type Step = { kind: "asking" } | { kind: "signIn" } | { kind: "panel"; state: TranslationState };

// The reader's translation dialog: it asks the host who is signed in first, and shows the work's
// panel for an account or the sign-in dialog without one.
export function TranslationTaskDialog({ work, onApplied, onClose }: TranslationTaskDialogProps): JSX.Element | null {
  const { t } = useLanguage();
  const [step, setStep] = useState<Step>({ kind: "asking" });
  const alive = useRef(false);

  const ask = () => {
    setStep({ kind: "asking" });
    reader.translationStatus().then(
      (state) => {
        if (alive.current) setStep(state.account ? { kind: "panel", state } : { kind: "signIn" });
      },
      () => {
        if (alive.current) setStep({ kind: "signIn" });
      },
    );
  };

  useEffect(() => {
    alive.current = true;
    ask();
    return () => {
      alive.current = false;
    };
  }, []);

  if (step.kind === "asking") return null;
  if (step.kind === "signIn") {
    return <SignInDialog context={t("登录后继续翻译《{0}》。", work.title)} onClose={onClose} onSignedIn={ask} />;
  }
  return (
    <ModalDialog open label={t("翻译作品")} onClose={onClose} className="translation-dialog">
      <CloseButton className="dialog-close" label={t("关闭作品翻译")} onClick={onClose} />
      <header className="translation-dialog-head">
        <p className="translation-kicker">{t("翻译作品")}</p>
        <h2>{work.title}</h2>
      </header>
      <TranslationPanel work={work} initial={step.state} onApplied={onApplied} />
    </ModalDialog>
  );
}
