// A work's zip archive (CBZ, EPUB), read entry by entry: the content server lists the archive's
// entries and serves each one unpacked at an address of its own. Only what is shown moves into the
// page, and pictures are fetched and decoded by the web view itself when they come into view; in
// the desktop window that opens even a small archive faster than reading it whole and unpacking it
// here.
import { contentFetch, FileUnavailable } from "./byteRanges";

// A failure of the loader's own, whose message is the dictionary key of the text to show.
export class ArchiveFailure extends Error {}

const maxUnpackedBytes = 1_500_000_000;

const scheme = /^[a-z]+:/i;

// The entry name a reference inside the entry at `base` points to; null for outside addresses and
// for references that name no file (an empty path or a bare fragment).
export function resolveArchivePath(base: string, reference: string): string | null {
  if (scheme.test(reference) || reference.startsWith("//")) return null;
  const path = reference.split("#")[0] ?? "";
  if (path === "") return null;
  // Entry names are raw text; encode them so that "%", "#" or "?" in a name cannot act as URL syntax.
  const baseUrl = new URL(base.split("/").map(encodeURIComponent).join("/"), "http://archive/");
  try {
    return decodeURIComponent(new URL(path, baseUrl).pathname.slice(1));
  } catch {
    return null;
  }
}

const mimeTypes: Record<string, string> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  gif: "image/gif",
  webp: "image/webp",
  svg: "image/svg+xml",
  avif: "image/avif",
  woff: "font/woff",
  woff2: "font/woff2",
  otf: "font/otf",
  ttf: "font/ttf",
};

export function mimeForPath(path: string): string {
  const dot = path.lastIndexOf(".");
  const extension = dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
  return mimeTypes[extension] ?? "application/octet-stream";
}

const imageName = /\.(?:jpe?g|png|webp|gif|avif)$/i;

export function isImageName(name: string): boolean {
  return imageName.test(name);
}

const collator = new Intl.Collator("en", { numeric: true });

// Numbers inside names compare by value, so "2.jpg" comes before "10.jpg".
export function naturalCompare(a: string, b: string): number {
  return collator.compare(a, b);
}

export interface ArchiveEntry {
  name: string;
  folder: boolean;
  // The unpacked size the zip's directory declares.
  size: number;
}

export interface Archive {
  // Every entry, folders included, in the archive's order.
  entries: readonly ArchiveEntry[];
  // Where the addresses of the archive's entries start.
  addresses: string;
  // The address of a file entry; undefined when there is no file of that name.
  address(path: string): string | undefined;
  // A file entry's text, read as UTF-8; undefined when there is no file of that name.
  text(path: string): Promise<string | undefined>;
  // A file entry as a data URL of its type by name; undefined when there is no file of that name.
  dataUrl(path: string): Promise<string | undefined>;
}

function readDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error ?? new Error("FileReader failed"));
    reader.readAsDataURL(blob);
  });
}

async function request(url: string): Promise<Response> {
  const response = await contentFetch(url);
  if (response.ok) return response;
  const reason = await response.text();
  // 422: the archive or the entry is damaged; the zip reader's own words are passed on.
  if (response.status === 422) throw new Error(reason);
  throw new FileUnavailable(`${url} answered ${response.status}`);
}

// `sourceUrl`: the work's file on the content server, whose siblings "entries" and "entry/<n>" are
// its archive's listing and entries. Archives too large to unpack in the web view are refused
// before any entry is read.
export async function openArchive(sourceUrl: string): Promise<Archive> {
  const base = sourceUrl.slice(0, sourceUrl.lastIndexOf("/") + 1);
  const { entries } = (await (await request(`${base}entries`)).json()) as { entries: ArchiveEntry[] };
  if (entries.reduce((sum, entry) => sum + entry.size, 0) > maxUnpackedBytes) {
    throw new ArchiveFailure("解压后的作品超过 1.5 GB，请先解压为图片文件夹再导入。");
  }
  // A name given twice means its last entry, as zip readers take it.
  const files = new Map<string, string>();
  entries.forEach((entry, index) => {
    if (!entry.folder) files.set(entry.name, `${base}entry/${index}`);
  });
  const address = (path: string) => files.get(path);
  return {
    entries,
    addresses: `${base}entry/`,
    address,
    async text(path) {
      const found = address(path);
      return found && (await request(found)).text();
    },
    async dataUrl(path) {
      const found = address(path);
      if (!found) return undefined;
      const bytes = await (await request(found)).arrayBuffer();
      return readDataUrl(new Blob([bytes], { type: mimeForPath(path) }));
    },
  };
}
