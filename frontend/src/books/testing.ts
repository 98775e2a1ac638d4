// Fixtures for the loader's tests: zips built in memory and a stubbed content server.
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
// its Content-Range, several get one multipart/byteranges body in the order asked, and an If-Range
// that is not the file's date gets the whole file.
export function serveRanges(file: Uint8Array, lastModified = "Tue, 15 Dec 2026 08:00:00 GMT") {
  const fetch = vi.fn(async (_url: string, init?: RequestInit) => {
    const headers = new Headers(init?.headers);
    const asked = /^bytes=(\d+-\d*(?:,\d+-\d*)*)$/.exec(headers.get("Range") ?? "")?.[1];
    const ifRange = headers.get("If-Range");
    if (!asked || (ifRange !== null && ifRange !== lastModified) || file.length === 0) {
      return new Response(file.slice(), { status: 200, headers: { "Last-Modified": lastModified } });
    }
    const ranges = asked.split(",").map((range) => {
      const [begin = 0, end] = range.split("-").map((bound) => (bound ? Number(bound) : undefined));
      return { begin, end: Math.min(end ?? file.length - 1, file.length - 1) };
    });
    const contentRange = ({ begin, end }: { begin: number; end: number }) => `bytes ${begin}-${end}/${file.length}`;
    const [only] = ranges;
    if (only && ranges.length === 1) {
      return new Response(file.slice(only.begin, only.end + 1), {
        status: 206,
        headers: { "Content-Range": contentRange(only), "Last-Modified": lastModified },
      });
    }
    const boundary = "b0a1c2d3";
    const body = ranges.flatMap((range, at) => [
      new TextEncoder().encode(
        `${at ? "\r\n" : ""}--${boundary}\r\nContent-Range: ${contentRange(range)}\r\nContent-Type: application/pdf\r\n\r\n`,
      ),
      file.slice(range.begin, range.end + 1),
    ]);
    body.push(new TextEncoder().encode(`\r\n--${boundary}--\r\n`));
    const joined = new Uint8Array(body.reduce((length, part) => length + part.length, 0));
    body.reduce((at, part) => (joined.set(part, at), at + part.length), 0);
    return new Response(joined, {
      status: 206,
      headers: { "Content-Type": `multipart/byteranges; boundary=${boundary}`, "Last-Modified": lastModified },
    });
  });
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

interface ServeOptions {
  // Names whose unpacking fails on the server, or true for an archive it cannot read at all.
  damaged?: boolean | string[];
  // Declared unpacked sizes by name, in place of the real ones.
  declared?: Record<string, number>;
}

// Serves `entries` as the content server serves a work's zip archive (the work's file is
// "/__vellora/book/<id>/source"): its listing in the archive's order, made by a real zip writer,
// and each entry unpacked at its index.
export async function serveArchive(entries: Record<string, string | Uint8Array>, options: ServeOptions = {}) {
  const { damaged = false, declared = {} } = options;
  const zip = await JSZip.loadAsync(await zipBytes(entries));
  const listing: { name: string; folder: boolean; size: number }[] = [];
  const contents: Uint8Array[] = [];
  zip.forEach((name, entry) => listing.push({ name, folder: entry.dir, size: 0 }));
  for (const entry of listing) {
    const content = entry.folder ? new Uint8Array() : await zip.file(entry.name)!.async("uint8array");
    entry.size = declared[entry.name] ?? content.length;
    contents.push(content);
  }
  const fetch = vi.fn(async (url: string) => {
    if (url.endsWith("/entries")) {
      return damaged === true ? new Response("Not a zip archive", { status: 422 }) : Response.json({ entries: listing });
    }
    const index = Number(/\/entry\/(\d+)$/.exec(url)?.[1] ?? Number.NaN);
    const content = contents[index];
    if (!content) return new Response("Not found", { status: 404 });
    if (Array.isArray(damaged) && damaged.includes(listing[index]!.name)) {
      return new Response("CRC error", { status: 422 });
    }
    return new Response(content.slice());
  });
  vi.stubGlobal("fetch", fetch);
  const base = "/__vellora/book/";
  return {
    fetch,
    // The address the content server gives the last entry of that name.
    addressOf(name: string, work: string) {
      return `${base}${work}/entry/${listing.findLastIndex((entry) => entry.name === name)}`;
    },
    // The addresses asked for, in order.
    asked: () => fetch.mock.calls.map(([url]) => url),
  };
}


export function dataUrlOf(type: string, text: string): string {
  return `data:${type};base64,${btoa(text)}`;
}

// The text a data URL made by `dataUrlOf` holds.
export function dataUrlText(url: string): string {
  return atob(url.slice(url.indexOf(",") + 1));
}
