import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";

import type { BookSummary, ImportResult, Series } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { DetailDialog } from "../library/DetailDialog";
import { ImportDialog } from "../library/ImportDialog";
import type { ReadDroppedFiles } from "../lib/chooseFiles";
import { type Library, LibraryContext, type LibraryActions } from "../lib/libraryContext";
import { SeriesEditor } from "../library/SeriesEditor";
import { readStorage, storageKeys, writeStorage } from "../lib/storage";
import { markFirstView } from "../lib/timing";
import { ModalDialog } from "../ui/ModalDialog";
import { TitleStrip } from "../ui/TitleStrip";
import { ToastProvider, useActionRunner } from "../ui/toast";
import { DropOverlay } from "./DropOverlay";
import { type ImportDestination, useImportProcedure } from "./importWorks";
import { Sidebar } from "./Sidebar";
import { TopBar } from "./TopBar";
import { shouldShowUpdate, UpdateBanner } from "./UpdateBanner";
import { useFileDrops } from "./useFileDrops";
import { MainView } from "./MainView";
import { useLibrarySnapshot } from "./useLibrarySnapshot";
import { useNavigation } from "./useNavigation";
import { useShortcuts } from "./useShortcuts";
import { CloseButton } from "../ui/CloseButton";

const ReaderLayer = lazy(() => import("../reader/ReaderLayer"));

// The application frame: title strip, sidebar, top bar, update banner and the current view, with
// the reader, dialogs, drop overlay and toast above it.
export function AppShell() {
  const [opened, setOpened] = useState<OpenedWork | null>(null);
  return (
    <ToastProvider aboveReader={opened !== null}>
      <Frame opened={opened} setOpened={setOpened} />
    </ToastProvider>
  );
}

// The work open in the reader, and whether its translation dialog opens at once.
interface OpenedWork {
  book: BookSummary;
  translate: boolean;
}

type ShellDialog = { kind: "none" } | { kind: "import" } | { kind: "category"; category: string; series?: Series };

function Frame({ opened, setOpened }: { opened: OpenedWork | null; setOpened: (work: OpenedWork | null) => void }) {
  const { t } = useLanguage();
  const { snapshot, setSnapshot, loadError, update } = useLibrarySnapshot();
  const { filters, navigate, setFilters, showImported } = useNavigation();
  const [collapsed, setCollapsed] = useState(() => readStorage(storageKeys.sidebarCollapsed) === "true");
  const [dialog, setDialog] = useState<ShellDialog>({ kind: "none" });
  const [detailId, setDetailId] = useState<string | null>(null);
  const [dismissedVersion, setDismissedVersion] = useState(
    () => readStorage(storageKeys.dismissedUpdateVersion) ?? "",
  );
  const searchBox = useRef<HTMLInputElement>(null);
  const run = useActionRunner();
  const { category, series } = filters;

  // Every record the host returns replaces the listed one, so the library stays current.
  const applySummary = useCallback(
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
      setDialog({ kind: "none" });
      showImported(destination);
    },
    [setSnapshot, showImported],
  );
  const { importing, upload, cancelUpload, runImport } = useImportProcedure(onImported);

  const dragging = useFileDrops({
    blocked: dialog.kind !== "none",
    onPaths: useCallback(
      (paths: string[]) => void runImport({ mode: "native-drop", destination: { category, series }, paths }),
      [runImport, category, series],
    ),
    onFiles: useCallback(
      (dropped: ReadDroppedFiles) => void runImport({ mode: "drop", destination: { category, series }, dropped }),
      [runImport, category, series],
    ),
  });

  const closeDialogs = useCallback(() => {
    setDialog({ kind: "none" });
    setDetailId(null);
  }, []);

  useShortcuts({
    searchBox,
    readerOpen: opened !== null,
    onEscape: useCallback(() => {
      closeDialogs();
      setFilters({ search: "" });
    }, [closeDialogs, setFilters]),
    onImport: useCallback(() => setDialog({ kind: "import" }), []),
  });

  const actions: LibraryActions = useMemo(
    () => ({
      navigate,
      setFilters,
      openBook: (book, options) => setOpened({ book, translate: options?.translate === true }),
      openDetail: setDetailId,
      openImport: () => setDialog({ kind: "import" }),
      openSeriesEditor: ({ category: parent, series: edited }) =>
        setDialog({ kind: "category", category: parent, series: edited }),
      applySnapshot: setSnapshot,
      applySummary,
      run,
    }),
    [navigate, setFilters, setOpened, setSnapshot, applySummary, run],
  );
  const library: Library | null = useMemo(
    () => snapshot && { snapshot, filters, update, actions },
    [snapshot, filters, update, actions],
  );
  const ready = library !== null;
  useEffect(() => {
    // The frame after the first view with the library has been drawn.
    if (ready) requestAnimationFrame(() => requestAnimationFrame(markFirstView));
  }, [ready]);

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

  const reading = opened !== null;
  return (
    <div className={collapsed ? "app-frame sidebar-collapsed" : "app-frame"}>
      <TitleStrip />
      <Sidebar
        inert={reading}
        snapshot={snapshot}
        view={filters.view}
        category={category}
        searching={filters.search !== ""}
        collapsed={collapsed}
        onToggle={toggleSidebar}
        onNavigate={navigate}
      />
      {/* Under the reader, the library takes neither focus nor clicks. */}
      <div className="workspace" inert={reading}>
        <TopBar
          ref={searchBox}
          snapshot={snapshot}
          view={filters.view}
          category={category}
          series={series}
          search={filters.search}
          onSearch={(search) => setFilters({ search })}
          onNavigate={navigate}
          onSignIn={() => {
            navigate("settings");
            setFilters({ settingsTab: "account" });
          }}
        />
        {shouldShowUpdate(update, dismissedVersion) && <UpdateBanner update={update} onDismiss={dismissUpdate} />}
        <main className="main-area">
          {loadError !== null ? (
            <p className="load-error" role="alert">
              {loadError}
            </p>
          ) : library === null ? (
            <p className="loading">{t("正在打开你的书库…")}</p>
          ) : (
            <LibraryContext.Provider value={library}>
              <MainView />
            </LibraryContext.Provider>
          )}
        </main>
      </div>
      {opened && library && (
        <Suspense
          fallback={
            <div className="reader-layer" role="status">
              {t("正在打开作品…")}
            </div>
          }
        >
          <ReaderLayer
            book={opened.book}
            settings={library.snapshot.settings}
            openTranslation={opened.translate}
            onClose={() => setOpened(null)}
            onUpdate={applySummary}
          />
        </Suspense>
      )}
      {library && (
        <LibraryContext.Provider value={library}>
          <ModalDialog
            open={dialog.kind === "import"}
            label={t("导入作品")}
            busy={importing}
            closeOnBackdrop
            onClose={closeDialogs}
            className="shell-dialog"
          >
            <CloseButton className="dialog-close" label={t("关闭弹窗")} disabled={importing} onClick={closeDialogs} />
            <ImportDialog
              importing={importing}
              upload={upload}
              onCancelUpload={cancelUpload}
              onImport={({ mode, category: chosen, series: chosenSeries, dropped }) =>
                void runImport({ mode, destination: { category: chosen, series: chosenSeries }, dropped })
              }
            />
          </ModalDialog>
          {dialog.kind === "category" && (
            <SeriesEditor category={dialog.category} series={dialog.series} onClose={closeDialogs} />
          )}
          {detailId !== null && <DetailDialog bookId={detailId} onClose={() => setDetailId(null)} />}
        </LibraryContext.Provider>
      )}
      {/* A drop's import has no dialog to show its progress: the overlay stays until it ends. */}
      {(dragging || (importing && dialog.kind === "none")) && <DropOverlay importing={importing} upload={upload} onCancelUpload={cancelUpload} />}
    </div>
  );
}
