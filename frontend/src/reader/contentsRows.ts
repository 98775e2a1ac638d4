// The rows a table of contents shows, and the entry that holds the reader's position.
import type { ContentsEntry } from "../books/types";

export interface ContentsRow {
  entry: ContentsEntry;
  // From 1.
  level: number;
  hasChildren: boolean;
  // The row's place among its siblings, from 1, and their count.
  posInSet: number;
  setSize: number;
}

// The rows in reading order, without the entries under a collapsed one. Walked without recursion:
// a table may hold thousands of entries.
export function visibleRows(entries: readonly ContentsEntry[], collapsed: ReadonlySet<ContentsEntry>): ContentsRow[] {
  const rows: ContentsRow[] = [];
  const stack: { siblings: readonly ContentsEntry[]; at: number; level: number }[] = [{ siblings: entries, at: 0, level: 1 }];
  while (stack.length > 0) {
    const top = stack.at(-1) as (typeof stack)[number];
    const entry = top.siblings[top.at];
    if (!entry) {
      stack.pop();
      continue;
    }
    top.at++;
    const hasChildren = entry.children.length > 0;
    rows.push({ entry, level: top.level, hasChildren, posInSet: top.at, setSize: top.siblings.length });
    if (hasChildren && !collapsed.has(entry)) stack.push({ siblings: entry.children, at: 0, level: top.level + 1 });
  }
  return rows;
}

// The entry that holds `position`, with the entries above it (outermost first): of the entries
// the reader has reached, one leading furthest. Entries lead to the start of their page or chapter
// unless they name a place in it, which counts as reached once it is in `reached`. Of entries
// leading to the same page, the first counts (the top of the page), unless a later one names a
// place reached, which lies further down; of entries leading to a page before, the last. The entry
// last jumped to wins while the reader stays on its page (the caller forgets it once its place is
// out of view). Empty when the reader has reached no entry.
export function currentPath(
  entries: readonly ContentsEntry[],
  position: number,
  { jumped, reached }: { jumped: ContentsEntry | null; reached: ReadonlySet<ContentsEntry> },
): ContentsEntry[] {
  let best: ContentsEntry[] = [];
  let bestTarget = 0;
  const chain: ContentsEntry[] = [];
  const stack: { entry: ContentsEntry; depth: number }[] = entries.toReversed().map((entry) => ({ entry, depth: 0 }));
  for (let next = stack.pop(); next; next = stack.pop()) {
    const { entry, depth } = next;
    chain.length = depth;
    chain.push(entry);
    const { target, place } = entry;
    if (entry === jumped && target === position) return [...chain];
    const isReached = target !== null && (target < position || (target === position && (!place || reached.has(entry))));
    // Past a page, its last entry holds the reader; on it, only an entry further down the page.
    if (isReached && (target > bestTarget || (target === bestTarget && (target < position || place)))) {
      best = [...chain];
      bestTarget = target;
    }
    for (let at = entry.children.length - 1; at >= 0; at--) stack.push({ entry: entry.children[at] as ContentsEntry, depth: depth + 1 });
  }
  return best;
}

// The entries that name a place in page or chapter `position`.
export function placedAt(entries: readonly ContentsEntry[], position: number): ContentsEntry[] {
  const found: ContentsEntry[] = [];
  const stack = [...entries];
  for (let entry = stack.pop(); entry; entry = stack.pop()) {
    if (entry.target === position && entry.place) found.push(entry);
    stack.push(...entry.children);
  }
  return found;
}
