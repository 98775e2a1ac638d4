// Fixtures for the loader's tests: zips built in memory, a stubbed content server and counted
// object URLs (jsdom cannot make object URLs of its own blobs).
import JSZip from "jszip";
import { vi } from "vitest";

// Entry name → content; a name ending in "/" is a folder.
export async function zipBytes(entries: Record<string, string | Uint8Array>): Promise<Uint8Array> {
  const zip = new JSZip();
  for (const [name, content] of Object.entries(entries)) {
    if (name.endsWith("/")) zip.folder(name);
    else zip.file(name, content);
  }
  return zip.generateAsync({ type: "uint8array", compression: "DEFLATE" });
}

// Serves `body` for every request.
export function stubFetch(body: Uint8Array | string, status = 200) {
  const fetch = vi.fn(async () => new Response(typeof body === "string" ? body : body.slice(), { status }));
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

// A content server for one file that answers ranges as the host does: a single range gets 206 with
// its Content-Range, an If-Range that is not the file's date gets the whole file.
export function serveRanges(file: Uint8Array, lastModified = "Tue, 15 Dec 2026 08:00:00 GMT") {
  const fetch = vi.fn(async (_url: string, init?: RequestInit) => {
    const headers = new Headers(init?.headers);
    const range = /^bytes=(\d+)-(\d*)$/.exec(headers.get("Range") ?? "");
    const ifRange = headers.get("If-Range");
    if (!range || (ifRange !== null && ifRange !== lastModified) || file.length === 0) {
      return new Response(file.slice(), { status: 200, headers: { "Last-Modified": lastModified } });
    }
    const begin = Number(range[1]);
    const end = Math.min(range[2] ? Number(range[2]) : file.length - 1, file.length - 1);
    return new Response(file.slice(begin, end + 1), {
      status: 206,
      headers: { "Content-Range": `bytes ${begin}-${end}/${file.length}`, "Last-Modified": lastModified },
    });
  });
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

// Serves `entries` as the content server serves an archive too large to read whole: the work's
// file answers a range of a very large file, and the listing and each entry are served by index.
// A damaged archive answers its listing with the zip reader's error.
export async function serveArchive(entries: Record<string, string | Uint8Array>, { damaged = false } = {}) {
  const bytes = await zipBytes(entries);
  const zip = await JSZip.loadAsync(bytes);
  const listing: { name: string; folder: boolean; size: number }[] = [];
  const contents: Uint8Array[] = [];
  zip.forEach((name, entry) => listing.push({ name, folder: entry.dir, size: 0 }));
  for (const entry of listing) {
    const content = entry.folder ? new Uint8Array() : await zip.file(entry.name)!.async("uint8array");
    entry.size = content.length;
    contents.push(content);
  }
  const fetch = vi.fn(async (url: string) => {
    if (url.endsWith("/source")) {
      const head = bytes.slice(0, 16);
      return new Response(head, { status: 206, headers: { "Content-Range": "bytes 0-15/500000000" } });
    }
    if (url.endsWith("/entries")) {
      return damaged ? new Response("Not a zip archive", { status: 422 }) : Response.json({ entries: listing });
    }
    const content = contents[Number(/\/entry\/(\d+)$/.exec(url)?.[1] ?? Number.NaN)];
    return content ? new Response(content.slice()) : new Response("Not found", { status: 404 });
  });
  vi.stubGlobal("fetch", fetch);
  // What an address handed out for this archive holds, as text.
  const contentAt = (url: string) => {
    const index = /\/entry\/(\d+)$/.exec(url)?.[1];
    return index === undefined ? undefined : new TextDecoder().decode(contents[Number(index)]);
  };
  return { fetch, contentAt };
}

// Every address in `html` (object URLs, data URLs, served entries) replaced by what it holds, so
// that chapters read in different ways compare equal when they show the same.
export async function withContents(html: string, contentAt: (url: string) => Promise<string | undefined>) {
  const addresses = html.match(/(?:blob:[^"\s]+|data:[^"\s]+|\/__vellora\/[^"\s]+)/g) ?? [];
  let result = html;
  for (const address of addresses) result = result.replace(address, `[${await contentAt(address)}]`);
  return result;
}

export function countObjectUrls() {
  const created: string[] = [];
  const revoked: string[] = [];
  const blobs: Blob[] = [];
  vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
    blobs.push(blob as Blob);
    const url = `blob:vellora/${created.length + 1}`;
    created.push(url);
    return url;
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((url) => {
    revoked.push(url);
  });
  return { created, revoked, blobs };
}

export function dataUrlOf(type: string, text: string): string {
  return `data:${type};base64,${btoa(text)}`;
}

// The text a data URL made by `dataUrlOf` holds.
export function dataUrlText(url: string): string {
  return atob(url.slice(url.indexOf(",") + 1));
}
