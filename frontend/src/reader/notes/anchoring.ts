// Where a highlight stands in the text of its chapter or page. Offsets count UTF-16 code units of
// the location's text (its text nodes joined), as the host stores them.

import type { Annotation } from "../../bridge/types";

// How much text around a passage is kept to tell it apart from other places with the same words.
export const contextLength = 32;
// The longest passage a highlight may hold, as the host counts it.
export const longestQuote = 2000;

export interface Span {
  start: number;
  end: number;
}

export type Anchor = Pick<Annotation, "quote" | "prefix" | "suffix" | "start" | "end">;

// A selected span of `text` as a highlight's anchor: white space at its ends is left out, so that
// a selection running over a line break does not take the break along. Nothing for a span of
// white space only.
export function anchorOf(text: string, { start, end }: Span): Anchor | null {
  while (start < end && /\s/.test(text[start]!)) start += 1;
  while (end > start && /\s/.test(text[end - 1]!)) end -= 1;
  if (start >= end) return null;
  return {
    quote: text.slice(start, end),
    prefix: text.slice(Math.max(0, start - contextLength), start),
    suffix: text.slice(end, end + contextLength),
    start,
    end,
  };
}

// How many characters just before `at` end like `prefix`, and just after `end` begin like `suffix`.
function contextScore(text: string, at: number, end: number, anchor: Anchor): number {
  if (text.endsWith(anchor.prefix, at) && text.startsWith(anchor.suffix, end)) return anchor.prefix.length + anchor.suffix.length;
  let score = 0;
  for (let i = 1; i <= anchor.prefix.length && at - i >= 0; i += 1) {
    if (text[at - i] !== anchor.prefix[anchor.prefix.length - i]) break;
    score += 1;
  }
  for (let i = 0; i < anchor.suffix.length && end + i < text.length; i += 1) {
    if (text[end + i] !== anchor.suffix[i]) break;
    score += 1;
  }
  return score;
}

// The span of the highlight in `text`: its stored offsets when they still hold its passage, else
// the place where the passage occurs with the most of its context around it, the one nearest the
// stored offsets among equals. Places are tried outwards from the stored offsets and the search
// stops at one with all its context, so a chapter that has only shifted a little costs little to
// search however often the passage occurs. Nothing when the passage no longer occurs.
export function locate(text: string, anchor: Anchor): Span | null {
  const { quote, start } = anchor;
  if (quote === "") return null;
  if (text.startsWith(quote, start)) return { start, end: start + quote.length };
  const whole = anchor.prefix.length + anchor.suffix.length;
  let after = text.indexOf(quote, Math.max(0, start));
  let before = start > 0 ? text.lastIndexOf(quote, start - 1) : -1;
  let best = -1;
  let bestScore = -1;
  while (after !== -1 || before !== -1) {
    const takeAfter = before === -1 || (after !== -1 && after - start <= start - before);
    const at = takeAfter ? after : before;
    const score = contextScore(text, at, at + quote.length, anchor);
    if (score > bestScore) {
      best = at;
      bestScore = score;
      if (score === whole) break;
    }
    if (takeAfter) after = text.indexOf(quote, after + 1);
    else before = before > 0 ? text.lastIndexOf(quote, before - 1) : -1;
  }
  return best === -1 ? null : { start: best, end: best + quote.length };
}
