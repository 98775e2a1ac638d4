// Which pages stand side by side in two-page mode, and where "next" and "previous" lead from them.
//
// Spreads are paired from an anchor page, the last page the reader jumped to: the anchor's own
// spread follows the offset's rule, and the pages after and before it pair up in order from
// there. Wide pages (a scanned double page) always stand alone, and pairing starts again after
// them.
//
// With no offset the current page opens its spread (1–2, 3–4, … from page 1), and every move
// starts the pairing again from the page it lands on. With the cover alone page 1 never has a
// partner and the current page closes its spread (1, 2–3, 4–5, … from page 1); moves keep the
// pairing and land on the later page of the spread. So switching the offset keeps the page and
// moves its partner to its other side.

export type SpreadOffset = "none" | "cover";

export interface SpreadRules {
  total: number;
  offset: SpreadOffset;
  isWide: (page: number) => boolean;
}

// Where a move lands, and whether the pairing starts again from there.
export interface Stop {
  page: number;
  anchor: boolean;
}

function canPair(first: number, rules: SpreadRules): boolean {
  const second = first + 1;
  if (first < 1 || second > rules.total) return false;
  if (rules.offset === "cover" && first === 1) return false;
  return !rules.isWide(first) && !rules.isWide(second);
}

// The spread `page` takes when the reader jumps to it.
export function anchorSpread(page: number, rules: SpreadRules): number[] {
  if (rules.offset === "cover" && canPair(page - 1, rules)) return [page - 1, page];
  return canPair(page, rules) ? [page, page + 1] : [page];
}

const spreadFrom = (first: number, rules: SpreadRules) => (canPair(first, rules) ? [first, first + 1] : [first]);
const spreadTo = (last: number, rules: SpreadRules) => (canPair(last - 1, rules) ? [last - 1, last] : [last]);

// The spread holding `page` when the pairing was anchored at `anchor`.
export function spreadAt(page: number, anchor: number, rules: SpreadRules): number[] {
  let spread = anchorSpread(anchor, rules);
  while (page > spread[spread.length - 1]!) spread = spreadFrom(spread[spread.length - 1]! + 1, rules);
  while (page < spread[0]!) spread = spreadTo(spread[0]! - 1, rules);
  return spread;
}

export function nextStop(shown: readonly number[], position: number, rules: SpreadRules): Stop | null {
  const after = shown[shown.length - 1]! + 1;
  if (after > rules.total) {
    // A spread that ends the work still moves the position onto its last page.
    return position < rules.total ? { page: rules.total, anchor: rules.offset === "none" } : null;
  }
  const spread = spreadFrom(after, rules);
  return rules.offset === "none" ? { page: after, anchor: true } : { page: spread[spread.length - 1]!, anchor: false };
}

export function previousStop(shown: readonly number[], anchor: number, rules: SpreadRules): Stop | null {
  const before = shown[0]! - 1;
  if (before < 1) return null;
  const spread = spreadAt(before, anchor, rules);
  if (rules.offset === "none") return { page: spread[0]!, anchor: true };
  return { page: spread[spread.length - 1]!, anchor: false };
}
