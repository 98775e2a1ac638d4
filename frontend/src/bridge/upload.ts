// Browser mode's import. A browser gives the page no paths, so the files a person chose or dropped
// are uploaded to the host: one request per file into one batch, which the host then imports as if
// their paths had been chosen. XMLHttpRequest, because it reports how much of a body has gone out.

import type { ImportOptions, ImportResult } from "./types";

// A file with its path relative to what was chosen or dropped ("Photo Walk/1.png").
export interface UploadFile {
  file: File;
  path: string;
}

export interface UploadProgress {
  sent: number; // bytes
  total: number; // bytes
  current: string; // the path of the file on its way the longest
  done: number; // files stored
  count: number; // files to send
}

export interface UploadControl {
  onProgress?: (progress: UploadProgress) => void;
  // Every file is stored; the import runs next.
  onUploaded?: () => void;
  signal?: AbortSignal;
}

// A file the host will not take; `reason` is a text key, whose argument is `limit` (bytes) when
// the file is over the size limit.
export interface RefusedFile {
  path: string;
  reason: string;
  limit?: number;
}

export interface UploadOutcome {
  result: ImportResult;
  refused: RefusedFile[];
}

export const uploadTexts = {
  cancelled: "上传已取消。",
  interrupted: "上传中断，请检查连接后重试。",
  expiredAccess: "访问凭证已失效，请用程序打印的新地址重新打开页面。",
  invalidName: "文件名无效。",
  fileTooLarge: "文件超过上传大小上限。",
  fileOverLimit: "单个文件不能超过 {0}。",
  uploadOverLimit: "所选文件共 {0}，超过单次上传 {1} 的上限。",
} as const;

// The person stopped the upload.
export class UploadCancelled extends Error {
  constructor() {
    super(uploadTexts.cancelled);
    this.name = "AbortError";
  }
}

// More than one upload may carry, found before anything was sent.
export class UploadTooLarge extends Error {
  constructor(
    readonly total: number,
    readonly limit: number,
  ) {
    super("上传内容超过大小上限。");
  }
}

// Files on their way at once: enough to hide the time each request takes on a slow link, while the
// browser keeps connections free for the page's other calls.
const parallelFiles = 3;
const progressInterval = 100; // milliseconds
// The host takes no name part longer than its file system does (bytes of UTF-8).
const longestNamePart = 255;

interface Answer {
  status: number;
  result?: unknown;
  error?: string;
}

function parseAnswer(status: number, text: string): Answer {
  try {
    const payload = JSON.parse(text) as { result?: unknown; error?: unknown };
    return { status, result: payload.result, error: typeof payload.error === "string" ? payload.error : undefined };
  } catch {
    return { status };
  }
}

// One request; resolves with the host's answer whatever its status, rejects when there was none.
function request(
  method: string,
  url: string,
  body: Document | XMLHttpRequestBodyInit | null,
  { signal, onSent }: { signal?: AbortSignal; onSent?: (bytes: number) => void } = {},
): Promise<Answer> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(new UploadCancelled());
    const xhr = new XMLHttpRequest();
    const abort = () => xhr.abort();
    signal?.addEventListener("abort", abort, { once: true });
    const settle = () => signal?.removeEventListener("abort", abort);
    xhr.open(method, url);
    if (onSent) xhr.upload.onprogress = (event) => onSent(event.loaded);
    xhr.onload = () => {
      settle();
      resolve(parseAnswer(xhr.status, xhr.responseText));
    };
    xhr.onerror = () => {
      settle();
      reject(new Error(uploadTexts.interrupted));
    };
    xhr.onabort = () => {
      settle();
      reject(new UploadCancelled());
    };
    xhr.send(body);
  });
}

function failure(answer: Answer): Error {
  if (answer.status === 403) return new Error(uploadTexts.expiredAccess);
  return new Error(answer.error ?? uploadTexts.interrupted);
}

// Why the host would refuse a name, found before sending it: a part that is empty, "." or "..", or
// longer than a file system takes.
function nameIsValid(path: string): boolean {
  const encoder = new TextEncoder();
  return path
    .split("/")
    .every((part) => part !== "" && part !== "." && part !== ".." && !part.includes("\0") && encoder.encode(part).length <= longestNamePart);
}

interface Batch {
  batch: string;
  maxFileBytes: number;
  maxUploadBytes: number;
}

// Sends `files` and imports them with `options`. Files the host would refuse are left out and
// reported; the upload as a whole fails when it is too large, when the connection breaks, or when
// the host cannot store a file, and then nothing of it stays on the host.
export async function uploadAndImport(
  files: readonly UploadFile[],
  options: ImportOptions,
  { onProgress, onUploaded, signal }: UploadControl = {},
): Promise<UploadOutcome> {
  const begun = await request("POST", "/__vellora/upload", null, { signal });
  if (begun.status !== 200) throw failure(begun);
  const { batch, maxFileBytes, maxUploadBytes } = begun.result as Batch;
  const base = `/__vellora/upload/${batch}`;
  const refused: RefusedFile[] = [];
  try {
    const accepted: UploadFile[] = [];
    for (const each of files) {
      if (!nameIsValid(each.path)) refused.push({ path: each.path, reason: uploadTexts.invalidName });
      else if (each.file.size > maxFileBytes) {
        refused.push({ path: each.path, reason: uploadTexts.fileOverLimit, limit: maxFileBytes });
      } else accepted.push(each);
    }
    const total = accepted.reduce((sum, each) => sum + each.file.size, 0);
    if (total > maxUploadBytes) throw new UploadTooLarge(total, maxUploadBytes);

    const progress: UploadProgress = { sent: 0, total, current: "", done: 0, count: accepted.length };
    const inFlight = new Map<UploadFile, number>();
    let finishedBytes = 0;
    // A person reads a few updates a second; each one redraws the frame, which many small files
    // would otherwise make the slowest part of their upload.
    let shown = 0;
    let pending: number | undefined;
    const show = () => {
      pending = undefined;
      shown = performance.now();
      let sent = finishedBytes;
      for (const bytes of inFlight.values()) sent += bytes;
      // The file on its way the longest is the one a person waits for.
      const oldest = inFlight.keys().next();
      if (!oldest.done) progress.current = oldest.value.path;
      onProgress?.({ ...progress, sent });
    };
    const report = () => {
      if (pending !== undefined) return;
      const wait = shown + progressInterval - performance.now();
      if (wait <= 0) show();
      else pending = window.setTimeout(show, wait);
    };
    report();

    // The person's cancel, or the first failure, stops every file on its way.
    const stop = new AbortController();
    const cancel = () => stop.abort();
    if (signal?.aborted) stop.abort();
    signal?.addEventListener("abort", cancel, { once: true });
    let next = 0;
    const sendNext = async (): Promise<void> => {
      while (next < accepted.length) {
        const each = accepted[next++]!;
        inFlight.set(each, 0);
        report();
        const answer = await request("POST", `${base}?name=${encodeURIComponent(each.path)}`, each.file, {
          signal: stop.signal,
          onSent: (bytes) => {
            inFlight.set(each, Math.min(bytes, each.file.size));
            report();
          },
        });
        inFlight.delete(each);
        finishedBytes += each.file.size;
        if (answer.status === 200) progress.done += 1;
        else if (answer.status === 400 || (answer.status === 413 && answer.error === uploadTexts.fileTooLarge)) {
          refused.push({ path: each.path, reason: answer.error ?? uploadTexts.invalidName });
        } else throw failure(answer);
        report();
      }
    };
    try {
      await Promise.all(
        Array.from({ length: Math.min(parallelFiles, accepted.length) }, () =>
          sendNext().catch((error: unknown) => {
            stop.abort();
            throw error;
          }),
        ),
      );
    } finally {
      signal?.removeEventListener("abort", cancel);
      window.clearTimeout(pending);
    }
    if (stop.signal.aborted) throw new UploadCancelled();
    onUploaded?.();
    const imported = await request("POST", `${base}/import`, JSON.stringify(options));
    if (imported.status !== 200) throw failure(imported);
    return { result: imported.result as ImportResult, refused };
  } catch (error) {
    // The host drops the batch and whatever arrived of it; a failure to ask changes nothing.
    await request("DELETE", base, null).catch(() => undefined);
    throw error;
  }
}
