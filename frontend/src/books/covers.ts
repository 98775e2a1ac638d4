// Covers for works that have none: drawn from the work itself (its own cover image, first page or
// first picture), else a typographic cover, and stored through the host.

import { reader } from "../bridge/reader";
import type { BookSummary } from "../bridge/types";
import { loadBook } from "./loadBook";
import type { LoadedBook, LoadedPdf } from "./types";

// What a generated cover shows of a work.
export type CoverWork = Pick<BookSummary, "title" | "category" | "format">;

export interface CoverPalette {
  background: string;
  tint: string;
  border: string;
  accent: string;
  muted: string;
  tag: string;
}

const bookPalette: CoverPalette = {
  background: "#f4f1ea",
  tint: "#eae5da",
  border: "#dfd8ca",
  accent: "#2d3336",
  muted: "#7c786e",
  tag: "BOOK",
};

const palettes: Record<string, CoverPalette> = {
  杂志: {
    background: "#f2f0ec",
    tint: "#e7e4dc",
    border: "#dcd8cd",
    accent: "#252728",
    muted: "#7b7c78",
    tag: "MAGAZINE",
  },
  漫画: {
    background: "#edf1f5",
    tint: "#dfe7ee",
    border: "#d2dce5",
    accent: "#2a3c4a",
    muted: "#697a88",
    tag: "COMIC",
  },
  书籍: bookPalette,
};

// User categories look like books.
export function coverPalette(category: string): CoverPalette {
  return Object.hasOwn(palettes, category) ? palettes[category]! : bookPalette;
}

const coverWidth = 400;
const coverHeight = 566;
const titleWidth = 296;
const titleLineCount = 3;

// "Noto Sans CJK SC" stands in for the Windows fonts on Linux, so Chinese titles still draw.
const labelFonts = '"Segoe UI", "Microsoft YaHei UI", "Noto Sans CJK SC", sans-serif';
const titleFonts = '"Segoe UI", "Microsoft YaHei UI", "Yu Gothic UI", "Noto Sans CJK SC", sans-serif';
const coverFonts = {
  tag: `600 11px ${labelFonts}`,
  title: `700 26px ${titleFonts}`,
  format: `600 12px ${labelFonts}`,
};

// The title cut character by character into lines no wider than `width`; what does not fit into
// `lineCount` lines is left out.
export function breakTitle(
  title: string,
  measure: (text: string) => number,
  width = titleWidth,
  lineCount = titleLineCount,
): string[] {
  const lines: string[] = [];
  let line = "";
  // By code point, so a character outside the BMP is never cut in half.
  for (const character of title) {
    if (line !== "" && measure(line + character) > width) {
      lines.push(line);
      if (lines.length === lineCount) return lines;
      line = "";
    }
    line += character;
  }
  if (line !== "") lines.push(line);
  return lines;
}

export interface TypographicCoverText {
  tag: string;
  title: string[];
  format: string;
}

// The texts of a typographic cover, with the title already broken into lines.
export function typographicCoverText(work: CoverWork, measure: (text: string) => number): TypographicCoverText {
  return {
    tag: `VELLORA / ${coverPalette(work.category).tag}`,
    title: breakTitle(work.title.trim() || "Untitled", measure),
    format: work.format.trim().toUpperCase() || "DOC",
  };
}

function newCanvas(width: number, height: number): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("canvas unavailable");
  return { canvas, context };
}

function line(context: CanvasRenderingContext2D, points: readonly (readonly [number, number])[]): void {
  context.beginPath();
  points.forEach(([x, y], index) => (index === 0 ? context.moveTo(x, y) : context.lineTo(x, y)));
  context.stroke();
}

// The category's symbol inside the 68 × 68 square around (200, 198).
function drawCategoryIcon(context: CanvasRenderingContext2D, category: string): void {
  if (category === "杂志") {
    context.save();
    context.globalAlpha = 0.35;
    context.strokeRect(184, 164, 46, 60);
    context.restore();
    context.strokeRect(170, 172, 46, 60);
    line(context, [[178, 182], [208, 182]]);
    line(context, [[178, 190], [202, 190]]);
    context.strokeRect(178, 200, 14, 14);
    line(context, [[198, 204], [208, 204]]);
    line(context, [[198, 211], [206, 211]]);
    return;
  }
  if (category === "漫画") {
    context.strokeRect(166, 164, 68, 68);
    line(context, [[200, 164], [200, 198]]);
    line(context, [[166, 198], [234, 198]]);
    context.strokeRect(176, 174, 14, 14);
    line(context, [[210, 176], [224, 176]]);
    line(context, [[178, 215], [222, 215]]);
    return;
  }
  // An open book: two pages curving away from the spine.
  context.beginPath();
  context.moveTo(200, 176);
  context.quadraticCurveTo(184, 168, 166, 172);
  context.lineTo(166, 224);
  context.quadraticCurveTo(184, 220, 200, 228);
  context.quadraticCurveTo(216, 220, 234, 224);
  context.lineTo(234, 172);
  context.quadraticCurveTo(216, 168, 200, 176);
  context.lineTo(200, 228);
  context.stroke();
  line(context, [[174, 190], [192, 191]]);
  line(context, [[174, 200], [192, 201]]);
  line(context, [[208, 191], [226, 190]]);
  line(context, [[208, 201], [226, 200]]);
}

// A cover made of the work's category, title and format, as a PNG data URL.
export function drawTypographicCover(work: CoverWork): string {
  const { canvas, context } = newCanvas(coverWidth, coverHeight);
  const palette = coverPalette(work.category);

  context.fillStyle = palette.background;
  context.fillRect(0, 0, coverWidth, coverHeight);
  context.fillStyle = palette.tint;
  context.beginPath();
  context.moveTo(220, 566);
  context.lineTo(400, 340);
  context.lineTo(400, 566);
  context.closePath();
  context.fill();
  context.strokeStyle = palette.border;
  context.lineWidth = 2;
  context.strokeRect(24, 24, 352, 518);

  context.font = coverFonts.title;
  const text = typographicCoverText(work, (part) => context.measureText(part).width);

  context.fillStyle = palette.muted;
  context.font = coverFonts.tag;
  context.textAlign = "left";
  context.fillText(text.tag, 48, 62);

  context.strokeStyle = palette.accent;
  context.lineWidth = 2.4;
  context.lineCap = "round";
  context.lineJoin = "round";
  drawCategoryIcon(context, work.category);

  context.save();
  context.globalAlpha = 0.25;
  context.lineWidth = 1.5;
  line(context, [[176, 266], [224, 266]]);
  context.restore();

  context.fillStyle = palette.accent;
  context.font = coverFonts.title;
  context.textAlign = "center";
  text.title.forEach((titleLine, index) => context.fillText(titleLine, 200, 324 + 38 * index));

  context.fillStyle = palette.muted;
  context.font = coverFonts.format;
  context.textAlign = "left";
  context.fillText(text.format, 48, 514);

  return canvas.toDataURL("image/png");
}

// The picture a loaded work offers for its cover: its own cover, its first page, or the first
// image of its first chapter.
export function coverCandidate(loaded: LoadedBook): string | undefined {
  if (loaded.cover) return loaded.cover;
  if (loaded.kind === "image") return loaded.pages[0]?.url;
  if (loaded.kind !== "text") return undefined;
  const html = loaded.chapters[0]?.html;
  if (!html) return undefined;
  // An inert document: nothing in it is fetched while it is searched. Markdown images whose
  // relative path was dropped remain without a source and are passed over.
  const image = new DOMParser().parseFromString(html, "text/html").querySelector("img[src]:not([src=''])");
  return image?.getAttribute("src") ?? undefined;
}

async function drawPicture(url: string): Promise<string | undefined> {
  const image = new Image();
  image.src = url;
  await image.decode();
  if (image.naturalWidth === 0 || image.naturalHeight === 0) return undefined;
  const height = Math.round((coverWidth * image.naturalHeight) / image.naturalWidth);
  const { canvas, context } = newCanvas(coverWidth, height);
  context.drawImage(image, 0, 0, canvas.width, canvas.height);
  return canvas.toDataURL("image/png");
}

async function drawFirstPdfPage(loaded: LoadedPdf): Promise<string> {
  const page = await loaded.pdf.getPage(1);
  const viewport = page.getViewport({ scale: coverWidth / page.getViewport({ scale: 1 }).width });
  const { canvas, context } = newCanvas(Math.floor(viewport.width), Math.floor(viewport.height));
  await page.render({ canvas, canvasContext: context, viewport }).promise;
  return canvas.toDataURL("image/png");
}

// A PNG data URL for a loaded work's cover, or nothing when the work offers nothing to draw.
export async function renderCoverImage(loaded: LoadedBook, detail: CoverWork): Promise<string | undefined> {
  const candidate = coverCandidate(loaded);
  if (candidate) return drawPicture(candidate);
  if (loaded.kind === "pdf") return drawFirstPdfPage(loaded);
  if (loaded.kind === "text") return drawTypographicCover(detail);
  return undefined;
}

// Runs jobs one at a time in the order they were asked for; asking again for a key whose job is
// waiting or running gets that job's result. A failed job yields undefined.
export function createJobQueue<T>() {
  const pending = new Map<string, Promise<T | undefined>>();
  let last: Promise<unknown> = Promise.resolve();
  return (key: string, job: () => Promise<T | undefined>): Promise<T | undefined> => {
    const known = pending.get(key);
    if (known) return known;
    const queued = last
      .then(() => job())
      .catch(() => undefined)
      .finally(() => pending.delete(key));
    pending.set(key, queued);
    last = queued;
    return queued;
  };
}

// The `cover queue`: however many cards ask, at most one cover is being made at any time.
const coverQueue = createJobQueue<BookSummary>();

async function makeCover(id: string, loaded?: LoadedBook, detail?: CoverWork): Promise<BookSummary | undefined> {
  if (loaded && detail) {
    const image = await renderCoverImage(loaded, detail);
    return image ? reader.saveCover(id, image) : undefined;
  }
  const record = await reader.detail(id);
  if (record.cover) return record;
  const book = await loadBook(record, { firstOnly: true });
  let image: string | undefined;
  try {
    image = await renderCoverImage(book, record);
  } finally {
    book.cleanup();
  }
  return image ? reader.saveCover(id, image) : undefined;
}

// A card that asks for a cover. A long list drops cards far from view, and scrolling through it
// asks for thousands of covers: when a job's turn comes and its card no longer wants it, nothing is
// made, so the cards in view do not wait behind the ones scrolled past.
export interface CoverCard {
  wanted: () => boolean;
}

// A cover for the work: from the work the reader has just loaded, or else loaded here for the
// purpose. Gives the updated summary (or the detail record when the work already has a cover), and
// nothing on any failure or when the card no longer wants it.
export function requestCover(id: string, card?: CoverCard): Promise<BookSummary | undefined>;
export function requestCover(id: string, loaded: LoadedBook, detail: CoverWork): Promise<BookSummary | undefined>;
export function requestCover(
  id: string,
  from?: CoverCard | LoadedBook,
  detail?: CoverWork,
): Promise<BookSummary | undefined> {
  const card = from && "wanted" in from ? from : undefined;
  const loaded = from && "kind" in from ? from : undefined;
  return coverQueue(id, async () => (card && !card.wanted() ? undefined : makeCover(id, loaded, detail)));
}
