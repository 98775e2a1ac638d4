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
  const match = /^bytes \d+-\d+\/(\d+)$/.exec(contentRange ?? "");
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

// Every later range must come from the same version of the file as the first: with If-Range, a
// file replaced in between answers whole (200) instead of with a part of the new file.
async function readRange(url: string, validator: string | null, begin: number, end: number): Promise<Uint8Array> {
  const headers: Record<string, string> = { Range: `bytes=${begin}-${end - 1}` };
  if (validator) headers["If-Range"] = validator;
  for (let attempt = 1; ; attempt++) {
    // A lost connection or a busy server may pass: those are tried again.
    try {
      const response = await fetch(url, { headers });
      if (response.status < 500) return await rangeBytes(response, begin, end);
      await response.body?.cancel();
    } catch (failure) {
      if (failure instanceof FileUnavailable) throw failure;
    }
    if (attempt === attempts) throw new FileUnavailable(`range ${begin}-${end - 1} failed ${attempts} times`);
  }
}

async function rangeBytes(response: Response, begin: number, end: number): Promise<Uint8Array> {
  if (response.status === 206 && response.headers.get("Content-Range")?.startsWith(`bytes ${begin}-`)) {
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (bytes.length === end - begin) return bytes;
  } else {
    await response.body?.cancel();
  }
  throw new FileUnavailable(`range ${begin}-${end - 1} answered ${response.status}`);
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
  if (first.status !== 206 || size === null) {
    await first.body?.cancel();
    throw new FileUnavailable(`the file answered ${first.status}`);
  }
  const validator = first.headers.get("Last-Modified");
  const head = new Uint8Array(await first.arrayBuffer());
  if (head.length >= size) return inMemory(head);
  if (size <= wholeBelow) return inMemory(concat(head, await readRange(url, validator, head.length, size)));
  return { size, head, whole: false, read: (begin, end) => readRange(url, validator, begin, end) };
}
