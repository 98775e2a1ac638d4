// Tests only: the import procedure drawn as a button (and its upload progress), and the host's
// answer to an import.
import { render, screen } from "@testing-library/react";
import { vi } from "vitest";

import type { ImportResult } from "../bridge/types";
import { LanguageProvider } from "../i18n/LanguageContext";
import { ToastProvider } from "../ui/toast";
import { UploadProgress } from "../ui/UploadProgress";
import { type ImportRequest, useImportProcedure } from "./importWorks";

export function importResult(added: number, skipped = 0, errors: string[] = []): ImportResult {
  return {
    books: [],
    categories: ["杂志", "漫画", "书籍"],
    series: [],
    settings: { theme: "paper", fontSize: 16 },
    storagePath: "",
    result: { added, skipped, errors },
  };
}

function Importer({ request, onImported }: { request: ImportRequest; onImported: (answer: ImportResult) => void }) {
  const { importing, upload, cancelUpload, runImport } = useImportProcedure(onImported);
  return (
    <>
      <button type="button" onClick={() => void runImport(request)}>
        {importing ? "importing" : "import"}
      </button>
      {upload && <UploadProgress progress={upload} onCancel={cancelUpload} />}
    </>
  );
}

export function renderImporter(request: ImportRequest, onImported = vi.fn()) {
  render(
    <LanguageProvider>
      <ToastProvider aboveReader={false}>
        <Importer request={request} onImported={onImported} />
      </ToastProvider>
    </LanguageProvider>,
  );
  return onImported;
}

export const importButton = () => screen.getByRole("button", { name: /^import/ });
