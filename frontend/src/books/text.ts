// Plain text and Markdown, cut into chapters small enough for the reader to lay out at once.
import { marked } from "marked";

import { sanitizeHtml } from "./sanitize";
import type { Chapter, LoadedText, Translator } from "./types";

const chapterLength = 2600;
const blankLine = /\n\s*\n/;
const replacement = "\uFFFD";

function countReplacements(text: string): number {
  let count = 0;
  for (const character of text) if (character === replacement) count++;
  return count;
}

// U+FFFD written in the file itself is text, not a sign of another encoding.
function countEncodedReplacements(bytes: Uint8Array): number {
  let count = 0;
  for (let i = 0; i + 2 < bytes.length; i++) {
    if (bytes[i] === 0xef && bytes[i + 1] === 0xbf && bytes[i + 2] === 0xbd) count++;
  }
  return count;
}

// UTF-8, unless more than three byte sequences are not UTF-8: then the file is taken for GB18030.
function decodeText(bytes: Uint8Array): string {
  const text = new TextDecoder("utf-8").decode(bytes);
  const badSequences = countReplacements(text) - countEncodedReplacements(bytes);
  return badSequences > 3 ? new TextDecoder("gb18030").decode(bytes) : text;
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

// Pieces of at most `chapterLength` UTF-16 units that never split a surrogate pair.
function slices(paragraph: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (start < paragraph.length) {
    let end = Math.min(start + chapterLength, paragraph.length);
    if (end < paragraph.length && isHighSurrogate(paragraph.charCodeAt(end - 1))) end--;
    pieces.push(paragraph.slice(start, end));
    start = end;
  }
  return pieces;
}

// The chunks of about `chapterLength` units, cut at blank lines where the paragraphs allow.
function chunkText(text: string): string[] {
  const chunks: string[] = [];
  let buffer = "";
  const flush = () => {
    if (buffer.trim() === "") return;
    chunks.push(buffer);
    buffer = "";
  };
  for (const paragraph of text.replace(/\r\n/g, "\n").split(blankLine)) {
    if (buffer.length + paragraph.length > chapterLength) flush();
    for (const slice of slices(paragraph)) {
      buffer += `${slice}\n\n`;
      if (buffer.length >= chapterLength) flush();
    }
  }
  flush();
  return chunks;
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function plainHtml(chunk: string): string {
  return chunk
    .split(blankLine)
    .filter((block) => block.trim() !== "")
    .map((block) => `<p>${escapeHtml(block).replace(/\n/g, "<br>")}</p>`)
    .join("");
}

function markdownHtml(chunk: string): string {
  return sanitizeHtml(marked.parse(chunk, { async: false }), {
    FORBID_TAGS: ["iframe", "form", "input", "button", "style", "link"],
    // Outside addresses and relative files have nothing to point to inside the web view.
    ALLOWED_URI_REGEXP: /^(?:data:image\/|#)/i,
  });
}

export interface TextOptions {
  markdown: boolean;
  title: string;
  t: Translator;
}

export function loadText(bytes: Uint8Array, { markdown, title, t }: TextOptions): LoadedText {
  const toHtml = markdown ? markdownHtml : plainHtml;
  const chapters: Chapter[] = chunkText(decodeText(bytes)).map((chunk, index) => ({
    title: index === 0 ? title : t("第 {0} 节", index + 1),
    html: toHtml(chunk),
  }));
  if (chapters.length === 0) {
    chapters.push({ title, html: `<p>${escapeHtml(t("这个文档暂时没有文字内容。"))}</p>` });
  }
  return { kind: "text", chapters, total: chapters.length, cleanup: () => {} };
}
