// A work's file read from the content server by byte ranges, so that opening a large work moves
// only the bytes its first page needs: the web view's data path is slow (about 25 MB/s in the
// desktop window) while one small range answers in milliseconds. Small files are read whole.

// Reading failed in a way that is no fault of the file's contents: the file is missing, gone or
// replaced since the work was opened, or the content server cannot be reached.
export class FileUnavailable extends Error {}

export interface RangedFile {
  size: number;
  // The file's first bytes: all of them when `whole` is set.
  head: Uint8Array;
  whole: boolean;
  // Bytes [begin, end) of the file.
  read(begin: number, end: number): Promise<Uint8Array>;
}

// A transient failure (the connection, a busy server) is tried again this many times.
const attempts = 3;

function totalOf(contentRange: string | null): number | null {
  const match = /^bytes (?:\d+-\d+|\*)\/(\d+)$/.exec(contentRange ?? "");
  return match ? Number(match[1]) : null;
}

// The content server's answer, whatever its status; one that cannot be had means the file is
// unavailable.
export async function contentFetch(url: string, headers?: Record<string, string>): Promise<Response> {
  try {
    return await fetch(url, headers && { headers });
  } catch {
    throw new FileUnavailable("the content server cannot be reached");
  }
}

// A range of the file: bytes [begin, end).
type ByteRange = readonly [begin: number, end: number];

// Every later range must come from the same version of the file as the first: with If-Range, a
// file replaced in between answers whole (200) instead of with a part of the new file. Several
// ranges go in one request and come back as multipart/byteranges, in the order asked.
async function readRanges(url: string, validator: string | null, ranges: readonly ByteRange[]): Promise<Uint8Array[]> {
  const headers: Record<string, string> = { Range: `bytes=${ranges.map(([begin, end]) => `${begin}-${end - 1}`).join(",")}` };
  if (validator) headers["If-Range"] = validator;
  for (let attempt = 1; ; attempt++) {
    // A lost connection or a busy server may pass: those are tried again.
    try {
      const response = await fetch(url, { headers });
      if (response.status < 500) return await rangesBytes(response, ranges);
      await response.body?.cancel();
    } catch (failure) {
      if (failure instanceof FileUnavailable) throw failure;
    }
    if (attempt === attempts) throw new FileUnavailable(`${headers.Range} failed ${attempts} times`);
  }
}

async function rangesBytes(response: Response, ranges: readonly ByteRange[]): Promise<Uint8Array[]> {
  if (response.status !== 206) {
    await response.body?.cancel();
    throw new FileUnavailable(`a range answered ${response.status}`);
  }
  const body = new Uint8Array(await response.arrayBuffer());
  const parts =
    ranges.length === 1
      ? [{ contentRange: response.headers.get("Content-Range"), bytes: body }]
      : multipartParts(body, response.headers.get("Content-Type"));
  return ranges.map(([begin, end], at) => {
    const part = parts[at];
    if (!part?.contentRange?.startsWith(`bytes ${begin}-`) || part.bytes.length !== end - begin) {
      throw new FileUnavailable(`range ${begin}-${end - 1} was not answered`);
    }
    return part.bytes;
  });
}

const latin1 = new TextDecoder("latin1");

// The parts of a multipart/byteranges body, each with its Content-Range. A part's length comes
// from its Content-Range, so the boundary is never searched for inside the file's bytes.
function multipartParts(body: Uint8Array, contentType: string | null) {
  const boundary = /^multipart\/byteranges;\s*boundary="?([^";]+)"?/i.exec(contentType ?? "")?.[1];
  const parts: { contentRange: string; bytes: Uint8Array }[] = [];
  if (!boundary) return parts;
  const text = (from: number, length: number) => latin1.decode(body.subarray(from, from + length));
  const opening = `--${boundary}\r\n`;
  for (let at = 0; ; ) {
    // Parts are separated by a line break; after the last one the delimiter ends with "--".
    if (text(at, 2) === "\r\n") at += 2;
    if (text(at, opening.length) !== opening) return parts;
    at += opening.length;
    const headersEnd = indexOfBlankLine(body, at);
    const range = /^content-range:\s*(bytes (\d+)-(\d+)\/\d+)\s*$/im.exec(headersEnd < 0 ? "" : text(at, headersEnd - at));
    if (!range) return parts;
    const start = headersEnd + 4;
    const end = start + Number(range[3]) - Number(range[2]) + 1;
    if (end > body.length) return parts;
    parts.push({ contentRange: range[1] ?? "", bytes: body.subarray(start, end) });
    at = end;
  }
}

function indexOfBlankLine(bytes: Uint8Array, from: number): number {
  for (let at = from; at + 3 < bytes.length; at++) {
    if (bytes[at] === 13 && bytes[at + 1] === 10 && bytes[at + 2] === 13 && bytes[at + 3] === 10) return at;
  }
  return -1;
}

// Every request through the web view costs about a millisecond whatever its size, and PDF.js asks
// for every page's object at once when it opens a document (a range each where pages lie between
// their pictures): small reads asked for in the same moment share one request. Larger reads go
// alone, so that a page's picture never waits for another's.
const smallRead = 1 << 16;
// A request's Range header stays within what servers accept (about 22 bytes a range), and its
// ranges add up to less than the file, which a server may otherwise answer whole.
const rangesPerRequest = 128;
const bytesPerRequest = 4 << 20;

interface PendingRead {
  range: ByteRange;
  resolve: (bytes: Uint8Array) => void;
  reject: (failure: unknown) => void;
}

function batchedReads(url: string, validator: string | null, size: number): RangedFile["read"] {
  let waiting: PendingRead[] = [];
  const send = (reads: PendingRead[]) => {
    readRanges(url, validator, reads.map((read) => read.range)).then(
      (parts) => reads.forEach((read, at) => read.resolve(parts[at] as Uint8Array)),
      (failure: unknown) => reads.forEach((read) => read.reject(failure)),
    );
  };
  const flush = () => {
    const reads = waiting;
    waiting = [];
    let request: PendingRead[] = [];
    let bytes = 0;
    for (const read of reads) {
      const length = read.range[1] - read.range[0];
      const full = request.length === rangesPerRequest || bytes + length > Math.min(bytesPerRequest, size);
      if (request.length > 0 && full) {
        send(request);
        request = [];
        bytes = 0;
      }
      request.push(read);
      bytes += length;
    }
    if (request.length) send(request);
  };
  return (begin, end) =>
    new Promise((resolve, reject) => {
      const read = { range: [begin, end] as const, resolve, reject };
      if (end - begin > smallRead) return send([read]);
      // Asks that arrive as separate messages (PDF.js's from its worker) are gathered until the
      // next task.
      if (waiting.length === 0) setTimeout(flush, 0);
      waiting.push(read);
    });
}

function concat(first: Uint8Array, second: Uint8Array): Uint8Array {
  const whole = new Uint8Array(first.length + second.length);
  whole.set(first);
  whole.set(second, first.length);
  return whole;
}

function inMemory(bytes: Uint8Array): RangedFile {
  return { size: bytes.length, head: bytes, whole: true, read: async (begin, end) => bytes.subarray(begin, end) };
}

// Asks for the first `headBytes` of the file. A server that answers whole, and a file of at most
// `wholeBelow` bytes, give the whole file; a larger one is read by ranges from then on.
export async function openRanged(url: string, headBytes: number, wholeBelow: number): Promise<RangedFile> {
  const first = await contentFetch(url, { Range: `bytes=0-${headBytes - 1}` });
  if (first.status === 200) return inMemory(new Uint8Array(await first.arrayBuffer()));
  const size = totalOf(first.headers.get("Content-Range"));
  // No range of an empty file can be had: a cache holding the file whole (Chromium's) answers 416.
  if (first.status === 416 && size === 0) return inMemory(new Uint8Array());
  if (first.status !== 206 || size === null) {
    await first.body?.cancel();
    throw new FileUnavailable(`the file answered ${first.status}`);
  }
  const validator = first.headers.get("Last-Modified");
  const head = new Uint8Array(await first.arrayBuffer());
  if (head.length >= size) return inMemory(head);
  if (size <= wholeBelow) {
    const [rest] = await readRanges(url, validator, [[head.length, size]]);
    return inMemory(concat(head, rest as Uint8Array));
  }
  return { size, head, whole: false, read: batchedReads(url, validator, size) };
}
