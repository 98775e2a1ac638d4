import "./reader.css";

import { type RefObject, useEffect, useRef, useState } from "react";

import { useLanguage } from "../i18n/LanguageContext";
import { authorLabel } from "../i18n/translate";
import { TranslationTaskDialog } from "../translation/TranslationTaskDialog";
import { BookmarkDialog } from "./BookmarkDialog";
import { LayoutControls } from "./LayoutControls";
import { NotesContext } from "./notes/NotesContext";
import { NotesOverlays } from "./notes/NotesOverlays";
import { PageRegions } from "./overlay/PageRegions";
import { RegionPopover } from "./overlay/RegionPopover";
import { StudyPanel } from "./overlay/StudyPanel";
import { ReaderBottomBar } from "./ReaderBottomBar";
import { ReaderContent } from "./ReaderContent";
import { ReaderSidebar, sidebarTabs } from "./ReaderSidebar";
import { ReaderSearchBar, ReaderToolbar, ReaderTopBar } from "./ReaderTopChrome";
import { ThumbnailStrip } from "./ThumbnailStrip";
import { type ReaderInputs, type Reading, useReader } from "./useReader";

export type ReaderViewProps = ReaderInputs;

const withState = (base: string, on: boolean, state: string) => (on ? `${base} ${state}` : base);

// The screen in which one work is read.
export function ReaderView(props: ReaderViewProps) {
  const root = useRef<HTMLElement>(null);
  const top = useRef<HTMLDivElement>(null);
  const bottom = useRef<HTMLElement>(null);
  const content = useRef<HTMLElement>(null);
  const reading = useReader(props, { reader: root, top, bottom, content });
  const { session, fullscreen, search, panels, overlay, translation } = reading;
  const [renaming, setRenaming] = useState<number | null>(null);

  // The keys belong to the reader from the start, not to the library control that opened it.
  useEffect(() => root.current?.focus({ preventScroll: true }), []);

  return (
    <section
      ref={root}
      tabIndex={-1}
      className={withState("reader-view", fullscreen.on, "fullscreen")}
      aria-label={session.record.title}
      onMouseMove={(event) => fullscreen.track(event.clientY)}
    >
      <div ref={top} className={withState("reader-top-chrome", fullscreen.chromes.top, "shown")}>
        <ReaderTopBar
          record={session.record}
          fullscreen={fullscreen.on}
          onBack={reading.exit}
          onFavorite={() => session.save({ favorite: !session.record.favorite })}
          onFullscreen={fullscreen.toggle}
        />
        <ReaderToolbar
          textWork={reading.textWork}
          options={reading.options}
          sidebarTabs={sidebarTabs}
          sidebarShows={panels.sidebarOpen ? panels.tab : null}
          onSidebar={panels.toggleSidebar}
          searchOpen={search.open}
          onSearch={() => search.setOpen(!search.open)}
          onTranslate={
            translation.available
              ? () => {
                  overlay.clearSelection();
                  translation.setOpen(true);
                }
              : undefined
          }
          layoutControls={<LayoutControls preferences={reading.preferences} twoPage={reading.options.twoPage} />}
        />
        {search.open && <ReaderSearchBar search={search} textWork={reading.textWork} />}
      </div>
      <NotesContext value={reading.notes.layer}>
        <ReaderBody reading={reading} content={content} onRename={setRenaming} />
      </NotesContext>
      <ReaderBottomBar
        ref={bottom}
        className={withState("reader-bottom-bar", fullscreen.chromes.bottom, "shown")}
        textWork={reading.textWork}
        position={reading.position}
        total={reading.opened.loaded?.total ?? null}
        study={reading.studyAvailable ? { open: overlay.studyOpen, onToggle: panels.toggleStudy } : undefined}
        rightToLeft={reading.rightToLeft}
        strip={<PageStrip reading={reading} />}
      />
      <NotesOverlays notes={reading.notes} />
      {overlay.selection && (
        <RegionPopover selection={overlay.selection} scrollArea={content.current} onClose={overlay.clearSelection} />
      )}
      {renaming !== null && <RenameBookmark reading={reading} number={renaming} onDone={() => setRenaming(null)} />}
      {translation.open && (
        <TranslationTaskDialog
          work={{ id: session.record.id, title: session.record.title, total: session.record.total }}
          onApplied={(summary) => void translation.apply(summary)}
          onClose={() => translation.setOpen(false)}
        />
      )}
    </section>
  );
}

interface ReaderBodyProps {
  reading: Reading;
  content: RefObject<HTMLElement | null>;
  onRename: (number: number) => void;
}

// Left to right: the sidebar, the content area and the study panel.
function ReaderBody({ reading, content, onRename }: ReaderBodyProps) {
  const { locale } = useLanguage();
  const { overlay, position, entriesOf } = reading;
  const selectedKey = overlay.selection?.key ?? null;

  const overPage = (page: number) => {
    const entries = entriesOf(page);
    if (!overlay.regionsShown || entries.length === 0) return null;
    return <PageRegions page={page} entries={entries} selectedKey={selectedKey} onSelect={overlay.select} />;
  };

  return (
    <div className="reader-panes">
      {reading.panels.sidebarOpen && <ReaderSidebar reading={reading} onRename={onRename} />}
      <main ref={content} className={withState("reader-content", reading.textWork, "text")} {...reading.gestures}>
        <ReaderContent
          opened={reading.opened}
          position={position}
          options={reading.options}
          fit={reading.fit}
          rightToLeft={reading.rightToLeft}
          shapes={reading.shapes}
          author={authorLabel(locale, reading.session.record.author)}
          overPage={overPage}
          onBack={reading.exit}
        />
      </main>
      {overlay.studyOpen && (
        <StudyPanel
          pages={position.shown.map((number) => ({ number, entries: entriesOf(number) }))}
          selectedKey={selectedKey}
          regionsShown={overlay.regionsShown}
          onRegionsShown={overlay.setRegionsShown}
        />
      )}
    </div>
  );
}

// The thumbnail strip of an image or PDF work, when the work's reader wants it.
function PageStrip({ reading }: { reading: Reading }) {
  const { loaded } = reading.opened;
  if (!reading.preferences.strip || !loaded || loaded.kind === "text") return null;
  return (
    <ThumbnailStrip
      loaded={loaded}
      pdfThumbnails={reading.pdfThumbnails}
      shown={reading.position.shown}
      rightToLeft={reading.rightToLeft}
      onJump={reading.position.goTo}
    />
  );
}

function RenameBookmark({ reading, number, onDone }: { reading: Reading; number: number; onDone: () => void }) {
  const { t } = useLanguage();
  const { bookmarks, session } = reading;
  return (
    <BookmarkDialog
      location={bookmarks.location(number)}
      name={bookmarks.name(number)}
      onSave={(name) => bookmarks.rename(number, name)}
      onSaved={() => {
        onDone();
        session.notify(t("书签已保存"));
      }}
      onClose={onDone}
    />
  );
}
