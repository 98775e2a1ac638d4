import { X } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";

import { onFilesDropped, shellKind } from "../bridge/host";
import { reader } from "../bridge/reader";
import type { BookSummary, ImportResult, Snapshot, UpdateInfo } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { ImportDialog } from "../library/ImportDialog";
import { MainView } from "../library/MainView";
import { readStorage, storageKeys, writeStorage } from "../lib/storage";
import { DropOverlay } from "./DropOverlay";
import { type ImportDestination, useImportProcedure } from "./importWorks";
import { ModalDialog } from "./ModalDialog";
import { Sidebar } from "./Sidebar";
import { TitleStrip } from "./TitleStrip";
import { ToastProvider } from "./toast";
import { TopBar } from "./TopBar";
import { shouldShowUpdate, UpdateBanner } from "./UpdateBanner";
import type { View } from "./views";

const ReaderLayer = lazy(() => import("../reader/ReaderLayer"));

type ShellDialog = "none" | "import" | "category";

function carriesFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes("Files");
}

function isTextEntry(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (element as HTMLElement).isContentEditable;
}

// The application frame: title strip, sidebar, top bar, update banner and the current view, with
// the reader, dialogs, drop overlay and toast above it.
export function AppShell() {
  const [openBook, setOpenBook] = useState<BookSummary | null>(null);
  return (
    <ToastProvider aboveReader={openBook !== null}>
      <Frame openBook={openBook} setOpenBook={setOpenBook} />
    </ToastProvider>
  );
}

function Frame({
  openBook,
  setOpenBook,
}: {
  openBook: BookSummary | null;
  setOpenBook: (book: BookSummary | null) => void;
}) {
  const { t, errorText } = useLanguage();
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [view, setView] = useState<View>("home");
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState("全部");
  const [series, setSeries] = useState("全部");
  const [, setFormat] = useState("全部格式");
  const [collapsed, setCollapsed] = useState(() => readStorage(storageKeys.sidebarCollapsed) === "true");
  const [dialog, setDialog] = useState<ShellDialog>("none");
  const [dragging, setDragging] = useState(false);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [dismissedVersion, setDismissedVersion] = useState(
    () => readStorage(storageKeys.dismissedUpdateVersion) ?? "",
  );
  const searchBox = useRef<HTMLInputElement>(null);

  const navigate = useCallback((next: View, nextCategory = "全部") => {
    setView(next);
    setCategory(next === "categories" && nextCategory === "全部" ? "杂志" : nextCategory);
    setSeries("全部");
    setSearch("");
    setFormat("全部格式");
  }, []);

  const startErrorText = useRef(errorText);
  useEffect(() => {
    reader.library().then(setSnapshot, (failure) =>
      setLoadError(startErrorText.current(failure, "书库暂时无法打开")),
    );
    reader.checkUpdate().then(setUpdate, () => {});
  }, []);

  useEffect(() => {
    document.documentElement.dataset.theme = snapshot?.settings.theme || "paper";
  }, [snapshot?.settings.theme]);

  const onImported = useCallback(
    (result: ImportResult, destination: ImportDestination) => {
      const { result: _counts, ...next } = result;
      setSnapshot(next);
      setDialog("none");
      const hasCategory = destination.category !== "全部" && destination.category !== "auto";
      if (view === "categories" && hasCategory) {
        setView("categories");
        setCategory(destination.category);
        const chosen = destination.series;
        setSeries(chosen === "none" || chosen === "未分系列" ? "未分系列" : chosen === "auto" ? "全部" : chosen);
        setSearch("");
      } else {
        navigate("library");
      }
    },
    [view, navigate],
  );
  const { importing, runImport } = useImportProcedure(onImported);

  // Files dropped on the desktop window arrive with their paths.
  useEffect(
    () =>
      onFilesDropped((paths) => {
        setDragging(false);
        if (paths.length > 0) void runImport({ mode: "native-drop", destination: { category, series }, paths });
      }),
    [runImport, category, series],
  );

  useEffect(() => {
    let depth = 0;
    const blocked = dialog !== "none";
    const enter = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth += 1;
      if (!blocked) setDragging(true);
    };
    const over = (event: DragEvent) => {
      if (carriesFiles(event)) event.preventDefault();
    };
    const leave = () => {
      depth = Math.max(0, depth - 1);
      if (depth === 0) setDragging(false);
    };
    const drop = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth = 0;
      setDragging(false);
      // The desktop window reports the same drop with the files' paths; that one imports.
      if (shellKind === "desktop" || blocked) return;
      void runImport({ mode: "drop", destination: { category, series }, files: Array.from(event.dataTransfer?.files ?? []) });
    };
    window.addEventListener("dragenter", enter);
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", drop);
    return () => {
      window.removeEventListener("dragenter", enter);
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", drop);
    };
  }, [dialog, runImport, category, series]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "/" && !openBook && !isTextEntry(document.activeElement) &&
          document.activeElement?.getAttribute("role") !== "listbox") {
        event.preventDefault();
        searchBox.current?.focus();
      } else if (event.key === "Escape" && !document.querySelector("dialog[open]")) {
        setDialog("none");
        setSearch("");
      } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "o") {
        event.preventDefault();
        setDialog("import");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [openBook]);

  const toggleSidebar = () => {
    setCollapsed((was) => {
      writeStorage(storageKeys.sidebarCollapsed, String(!was));
      return !was;
    });
  };

  const dismissUpdate = (version: string) => {
    writeStorage(storageKeys.dismissedUpdateVersion, version);
    setDismissedVersion(version);
  };

  return (
    <div className={collapsed ? "app-frame sidebar-collapsed" : "app-frame"}>
      <TitleStrip />
      <Sidebar
        snapshot={snapshot}
        view={view}
        category={category}
        searching={search !== ""}
        collapsed={collapsed}
        onToggle={toggleSidebar}
        onNavigate={navigate}
      />
      <div className="workspace">
        <TopBar
          ref={searchBox}
          snapshot={snapshot}
          view={view}
          category={category}
          series={series}
          search={search}
          onSearch={setSearch}
          onNavigate={navigate}
        />
        {shouldShowUpdate(update, dismissedVersion) && <UpdateBanner update={update} onDismiss={dismissUpdate} />}
        <main className="main-area">
          {loadError !== null ? (
            <p className="load-error" role="alert">{loadError}</p>
          ) : snapshot === null ? (
            <p className="loading">{t("正在打开你的书库…")}</p>
          ) : (
            <MainView
              view={view}
              snapshot={snapshot}
              category={category}
              series={series}
              search={search}
              onOpen={setOpenBook}
            />
          )}
        </main>
      </div>
      {openBook && (
        <Suspense fallback={null}>
          <ReaderLayer book={openBook} onClose={() => setOpenBook(null)} />
        </Suspense>
      )}
      <ModalDialog
        open={dialog !== "none"}
        label={t("导入作品")}
        busy={importing}
        closeOnBackdrop
        onClose={() => setDialog("none")}
        className="shell-dialog"
      >
        <button
          type="button"
          className="icon-button dialog-close"
          aria-label={t("关闭弹窗")}
          disabled={importing}
          onClick={() => setDialog("none")}
        >
          <X size={16} aria-hidden />
        </button>
        {dialog === "import" && (
          <ImportDialog
            snapshot={snapshot}
            importing={importing}
            onImport={({ mode, category: chosen, series: chosenSeries }) =>
              void runImport({ mode, destination: { category: chosen, series: chosenSeries } })
            }
          />
        )}
      </ModalDialog>
      {dragging && <DropOverlay importing={importing} />}
    </div>
  );
}
