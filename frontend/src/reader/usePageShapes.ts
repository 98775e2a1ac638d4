import { useCallback, useEffect, useRef, useState } from "react";

import type { LoadedBook } from "../books/types";
import { useLatest } from "./useLatest";

// Which pages are wide (wider than high: a scanned double page), as far as they have been measured:
// every page drawn, and the pages that `useShapeProbes` measures ahead. A page not yet measured
// counts as upright.
export function usePageShapes(loaded: LoadedBook | null) {
  const [wide, setWide] = useState<{ of: LoadedBook | null; pages: ReadonlySet<number> }>({
    of: null,
    pages: new Set(),
  });
  const latest = useLatest(loaded);

  const learn = useCallback(
    (page: number, width: number, height: number) => {
      // A measurement of a work the reader no longer shows is dropped.
      if (loaded !== latest.current || !(width > height && height > 0)) return;
      setWide((was) => {
        const pages = was.of === loaded ? was.pages : new Set<number>();
        return pages.has(page) ? was : { of: loaded, pages: new Set(pages).add(page) };
      });
    },
    [loaded, latest],
  );

  const shown = wide.of === loaded ? wide.pages : null;
  const isWide = useCallback((page: number) => shown?.has(page) ?? false, [shown]);
  return { isWide, learn };
}

export type PageShapes = ReturnType<typeof usePageShapes>;

// Measures the pages `around` the position before they are shown, from an image's natural size or
// a PDF page's size at scale 1, so that a spread is paired right the first time it is drawn.
export function useShapeProbes(loaded: LoadedBook | null, around: readonly number[], { learn }: PageShapes) {
  // Pages measured or being measured, so that each is asked for once per opening.
  const asked = useRef<{ of: LoadedBook | null; pages: Set<number> }>({ of: null, pages: new Set() });
  const wanted = around.join();

  useEffect(() => {
    if (!loaded || loaded.kind === "text") return;
    if (asked.current.of !== loaded) asked.current = { of: loaded, pages: new Set() };
    const pages = asked.current.pages;
    for (const page of wanted.split(",").map(Number)) {
      if (!(page >= 1 && page <= loaded.total) || pages.has(page)) continue;
      pages.add(page);
      const retry = () => pages.delete(page);
      if (loaded.kind === "pdf") {
        loaded.pdf.getPage(page).then((proxy) => {
          const { width, height } = proxy.getViewport({ scale: 1 });
          learn(page, width, height);
        }, retry);
        continue;
      }
      const url = loaded.pages[page - 1]?.url;
      if (!url) continue;
      const probe = new Image();
      probe.onload = () => learn(page, probe.naturalWidth, probe.naturalHeight);
      probe.onerror = retry;
      probe.src = url;
    }
  }, [loaded, wanted, learn]);
}
