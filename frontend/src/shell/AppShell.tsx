import { X } from "lucide-react";
import { lazy, Suspense, useCallback, useRef, useState } from "react";

import type { BookSummary, ImportResult } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { ImportDialog } from "../library/ImportDialog";
import { MainView } from "../library/MainView";
import { readStorage, storageKeys, writeStorage } from "../lib/storage";
import type { View } from "../lib/views";
import { ModalDialog } from "../ui/ModalDialog";
import { TitleStrip } from "../ui/TitleStrip";
import { ToastProvider } from "../ui/toast";
import { DropOverlay } from "./DropOverlay";
import { type ImportDestination, useImportProcedure } from "./importWorks";
import { Sidebar } from "./Sidebar";
import { TopBar } from "./TopBar";
import { shouldShowUpdate, UpdateBanner } from "./UpdateBanner";
import { useFileDrops } from "./useFileDrops";
import { useLibrarySnapshot } from "./useLibrarySnapshot";
import { useShortcuts } from "./useShortcuts";

const ReaderLayer = lazy(() => import("../reader/ReaderLayer"));

type ShellDialog = "none" | "import";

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

// Where the frame is: the view, its category and series, and the search text.
function useNavigation() {
  const [view, setView] = useState<View>("home");
  const [category, setCategory] = useState("全部");
  const [series, setSeries] = useState("全部");
  const [search, setSearch] = useState("");

  const navigate = useCallback((next: View, nextCategory = "全部") => {
    setView(next);
    setCategory(next === "categories" && nextCategory === "全部" ? "杂志" : nextCategory);
    setSeries("全部");
    setSearch("");
  }, []);

  // After an import into a chosen category, the category view shows where the works went.
  const showImported = useCallback(
    (destination: ImportDestination) => {
      const hasCategory = destination.category !== "全部" && destination.category !== "auto";
      if (view !== "categories" || !hasCategory) return navigate("library");
      const chosen = destination.series;
      setCategory(destination.category);
      setSeries(chosen === "none" || chosen === "未分系列" ? "未分系列" : chosen === "auto" ? "全部" : chosen);
      setSearch("");
    },
    [view, navigate],
  );

  return { view, category, series, search, setSearch, navigate, showImported };
}

function Frame({
  openBook,
  setOpenBook,
}: {
  openBook: BookSummary | null;
  setOpenBook: (book: BookSummary | null) => void;
}) {
  const { t } = useLanguage();
  const { snapshot, setSnapshot, loadError, update } = useLibrarySnapshot();
  const { view, category, series, search, setSearch, navigate, showImported } = useNavigation();
  const [collapsed, setCollapsed] = useState(() => readStorage(storageKeys.sidebarCollapsed) === "true");
  const [dialog, setDialog] = useState<ShellDialog>("none");
  const [dismissedVersion, setDismissedVersion] = useState(
    () => readStorage(storageKeys.dismissedUpdateVersion) ?? "",
  );
  const searchBox = useRef<HTMLInputElement>(null);

  // Every record the reader gets back replaces the listed one, so the library stays current.
  const replaceBook = useCallback(
    (summary: BookSummary) =>
      setSnapshot((current) =>
        current && { ...current, books: current.books.map((book) => (book.id === summary.id ? summary : book)) },
      ),
    [setSnapshot],
  );

  const onImported = useCallback(
    (result: ImportResult, destination: ImportDestination) => {
      const { result: _counts, ...next } = result;
      setSnapshot(next);
      setDialog("none");
      showImported(destination);
    },
    [setSnapshot, showImported],
  );
  const { importing, runImport } = useImportProcedure(onImported);

  const dragging = useFileDrops({
    blocked: dialog !== "none",
    onPaths: useCallback(
      (paths: string[]) => void runImport({ mode: "native-drop", destination: { category, series }, paths }),
      [runImport, category, series],
    ),
    onFiles: useCallback(
      (files: File[]) => void runImport({ mode: "drop", destination: { category, series }, files }),
      [runImport, category, series],
    ),
  });

  useShortcuts({
    searchBox,
    readerOpen: openBook !== null,
    onEscape: useCallback(() => {
      setDialog("none");
      setSearch("");
    }, [setSearch]),
    onImport: useCallback(() => setDialog("import"), []),
  });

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
        inert={openBook !== null}
        snapshot={snapshot}
        view={view}
        category={category}
        searching={search !== ""}
        collapsed={collapsed}
        onToggle={toggleSidebar}
        onNavigate={navigate}
      />
      {/* Under the reader, the library takes neither focus nor clicks. */}
      <div className="workspace" inert={openBook !== null}>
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
      {openBook && snapshot && (
        <Suspense
          fallback={
            <div className="reader-layer" role="status">
              {t("正在打开作品…")}
            </div>
          }
        >
          <ReaderLayer
            book={openBook}
            settings={snapshot.settings}
            onClose={() => setOpenBook(null)}
            onUpdate={replaceBook}
          />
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
      {/* A drop's import has no dialog to show its progress: the overlay stays until it ends. */}
      {(dragging || (importing && dialog === "none")) && <DropOverlay importing={importing} />}
    </div>
  );
}
