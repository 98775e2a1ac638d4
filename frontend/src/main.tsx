import "./styles.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { LanguageProvider, useLanguage } from "./i18n/LanguageContext";
import { LanguageOnboarding } from "./shell/LanguageOnboarding";
import { AppShell } from "./shell/AppShell";
import { ErrorBoundary, installGlobalErrorHooks } from "./shell/ErrorBoundary";
import { requestLibraryEarly } from "./shell/useLibrarySnapshot";

function LanguageGate() {
  const { languageOnboarded } = useLanguage();
  return languageOnboarded ? <AppShell /> : <LanguageOnboarding />;
}

installGlobalErrorHooks();
requestLibraryEarly();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <LanguageProvider>
          <LanguageGate />
        </LanguageProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
}
