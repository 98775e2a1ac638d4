import { useLanguage } from "../../i18n/LanguageContext";

// A failure kept as it came, so the line follows a change of interface language.
export interface ShownError {
  failure?: unknown;
  fallback: string;
}

export function ErrorLine({ error }: { error: ShownError | null }) {
  const { errorText } = useLanguage();
  if (!error) return null;
  return (
    <p className="messages-error" role="alert">
      {errorText(error.failure, error.fallback)}
    </p>
  );
}
