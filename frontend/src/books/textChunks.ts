// Decoding a text file and cutting it into chapter bodies: plain string work, so that it can run
// in a worker and a large file never holds up the page.

const chapterLength = 2600;
const blankLine = /\n\s*\n/;
const replacement = "\uFFFD";

function countReplacements(text: string): number {
  let count = 0;
  for (let at = text.indexOf(replacement); at !== -1; at = text.indexOf(replacement, at + 1)) count++;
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
  const replacements = countReplacements(text);
  if (replacements <= 3 || replacements - countEncodedReplacements(bytes) <= 3) return text;
  return new TextDecoder("gb18030").decode(bytes);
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

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function plainHtml(chunk: string): string {
  return chunk
    .split(blankLine)
    .filter((block) => block.trim() !== "")
    .map((block) => `<p>${escapeHtml(block).replace(/\n/g, "<br>")}</p>`)
    .join("");
}

// The chapter bodies of a file: HTML for plain text, Markdown source for Markdown.
export function textBodies(bytes: Uint8Array, markdown: boolean): string[] {
  const chunks = chunkText(decodeText(bytes));
  return markdown ? chunks : chunks.map(plainHtml);
}

// Bodies as one text and where each ends: thousands of strings cross between threads far more
// slowly than one.
export interface PackedBodies {
  text: string;
  ends: Uint32Array;
}

export function packBodies(bodies: string[]): PackedBodies {
  const ends = new Uint32Array(bodies.length);
  let end = 0;
  bodies.forEach((body, index) => (ends[index] = end += body.length));
  return { text: bodies.join(""), ends };
}

export function unpackBodies({ text, ends }: PackedBodies): string[] {
  return Array.from(ends, (end, index) => text.slice(index === 0 ? 0 : ends[index - 1], end));
}
