import type { LoadedBook } from "../books/types";
import type { Entry } from "../bridge/types";
import { radicalEquivalents } from "./radicalEquivalents";

// The text nodes under `root`, in document order.
export function textNodes(root: Node): Text[] {
  const walker = (root.ownerDocument ?? (root as Document)).createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
  return nodes;
}

// The words of a chapter's HTML: its text nodes joined by spaces, so that words of neighbouring
// elements stay apart, with entities decoded ("&amp;" is found as "&", never as "amp"). The chapter
// view finds a place in this text again by walking its own text nodes the same way.
export function chapterText(html: string): string {
  const holder = document.implementation.createHTMLDocument("");
  holder.body.innerHTML = html;
  return textNodes(holder.body)
    .map((node) => node.data)
    .join(" ");
}

function entriesText(entries: readonly Entry[]): string {
  return entries.map((entry) => `${entry.original} ${entry.translated}`).join(" ");
}

// Scripts written without spaces between words.
const unspacedStart = /^[\p{scx=Han}\p{scx=Hiragana}\p{scx=Katakana}\uFF00-\uFFEF]/u;
const unspacedEnd = /[\p{scx=Han}\p{scx=Hiragana}\p{scx=Katakana}\uFF00-\uFFEF]$/u;

// A page's text items in reading order, a space between two only where a script with spaces meets
// them: PDF.js gives Chinese text in runs as short as one character.
function joinTextItems(items: readonly string[]): string {
  let text = "";
  for (const item of items) {
    if (item === "") continue;
    if (text !== "" && !(unspacedEnd.test(text) && unspacedStart.test(item))) text += " ";
    text += item;
  }
  return text;
}

async function pdfPageText(loaded: Extract<LoadedBook, { kind: "pdf" }>, number: number): Promise<string> {
  const page = await loaded.pdf.getPage(number);
  const content = await page.getTextContent();
  return joinTextItems(content.items.map((item) => ("str" in item ? item.str : "")));
}

const supplementRadical = /[\u2E80-\u2EFF]/gu;

// Text in the form that search compares: fonts map many ideographs' glyphs to radicals that look
// the same (⼤ for 大, ⻛ for 风), which compatibility normalisation or, for the radicals' supplement
// block, Unicode's table of equivalents turn back into the ideographs; full-width letters become
// plain ones; case is ignored.
export function searchKey(text: string): string {
  return text
    .normalize("NFKC")
    .replace(supplementRadical, (radical) => radicalEquivalents[radical] ?? radical)
    .toLowerCase();
}

// Code points with the marks that follow them, and Hangul syllables written as jamo: the pieces
// that normalisation may join or change, and so are keyed as a whole.
const pieces = /[\u1100-\u115F\uA960-\uA97C][\u1160-\u11FF\uD7B0-\uD7FB]*|\P{M}\p{M}*|\p{M}+/gsu;

// A text's search key together with, for each of its UTF-16 units, the span of the text it came
// from: normalisation may make a piece longer ("㍿" becomes "株式会社") or shorter.
export function keyedText(text: string): { key: string; from: Uint32Array; to: Uint32Array } {
  const keyParts: string[] = [];
  const from: number[] = [];
  const to: number[] = [];
  for (const match of text.matchAll(pieces)) {
    const piece = match[0];
    const start = match.index;
    const code = piece.charCodeAt(0);
    // Most text is plain ASCII, keyed without the cost of normalising each letter.
    const key = piece.length === 1 && code < 0x80 ? piece.toLowerCase() : searchKey(piece);
    keyParts.push(key);
    for (let unit = 0; unit < key.length; unit++) {
      from.push(start);
      to.push(start + piece.length);
    }
  }
  return { key: keyParts.join(""), from: Uint32Array.from(from), to: Uint32Array.from(to) };
}

// Where `query` occurs in `text`, compared through their search keys, as spans of `text`; at most
// `limit`, none overlapping.
export function findMatches(text: string, query: string, limit = Number.POSITIVE_INFINITY): { start: number; end: number }[] {
  const wanted = searchKey(query);
  if (wanted === "" || !searchKey(text).includes(wanted)) return [];
  const { key, from, to } = keyedText(text);
  const matches: { start: number; end: number }[] = [];
  for (let at = key.indexOf(wanted); at !== -1 && matches.length < limit; at = key.indexOf(wanted, at + wanted.length)) {
    const start = from[at] as number;
    const end = to[at + wanted.length - 1] as number;
    // A match that begins or ends inside a piece that normalisation changed marks the whole piece.
    if (matches.length === 0 || start >= (matches.at(-1) as { end: number }).end) matches.push({ start, end });
  }
  return matches;
}

export interface Snippet {
  before: string;
  match: string;
  after: string;
}

const snippetBefore = 30;
const snippetAfter = 60;

function collapsed(text: string): string {
  return text.replace(/\s+/g, " ");
}

// Moves a cut off the second half of a surrogate pair.
function cutAt(text: string, at: number): number {
  const code = text.charCodeAt(at);
  return code >= 0xdc00 && code <= 0xdfff ? at - 1 : at;
}

// The words around a match, its white space made single; an ellipsis where the text goes on.
export function snippetOf(text: string, { start, end }: { start: number; end: number }): Snippet {
  const from = Math.max(0, cutAt(text, start - snippetBefore));
  const until = Math.min(text.length, cutAt(text, end + snippetAfter));
  const before = collapsed(text.slice(from, start)).trimStart();
  const after = collapsed(text.slice(end, until)).trimEnd();
  return {
    before: from > 0 ? `…${before}` : before,
    match: collapsed(text.slice(start, end)),
    after: until < text.length ? `${after}…` : after,
  };
}

// The searchable text of one page or chapter: a chapter's words; a page's recognised text and
// the originals and translations of its entries.
export async function locationText(loaded: LoadedBook, number: number, entries: readonly Entry[]): Promise<string> {
  switch (loaded.kind) {
    case "text":
      return chapterText(loaded.chapters[number - 1]?.html ?? "");
    case "image":
      return entriesText(entries);
    case "pdf":
      return `${await pdfPageText(loaded, number)} ${entriesText(entries)}`;
  }
}

// Every page once, starting after the position and wrapping round, so the current page comes last.
export function searchOrder(position: number, total: number): number[] {
  return Array.from({ length: total }, (_, index) => ((position + index) % total) + 1);
}
