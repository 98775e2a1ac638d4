// Helpers shared by the zip-based formats. JSZip itself is loaded only when an archive is opened.
import type JSZip from "jszip";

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

// What the zip's directory says an entry unpacks to. JSZip keeps it on the entry's still-compressed
// data; folders (and entries it made up itself) have none.
function declaredSize(entry: JSZip.JSZipObject): number {
  const size = (entry as { _data?: { uncompressedSize?: unknown } })._data?.uncompressedSize;
  return typeof size === "number" ? size : 0;
}

export interface ArchiveEntry {
  name: string;
  folder: boolean;
  // The unpacked size the zip's directory declares.
  size: number;
}

// A zip archive read either whole in the page (JSZip) or entry by entry from the content server.
export interface Archive {
  // Every entry, folders included, in the archive's order.
  entries: readonly ArchiveEntry[];
  // A file entry's text, read as UTF-8; undefined when there is no file of that name.
  text(path: string): Promise<string | undefined>;
  urls: EntryUrls;
  // Where the addresses that `urls` gives start when the content server serves the entries (no
  // object URLs are made then); undefined for an archive read whole.
  served?: string;
}

// Refuses archives too large to unpack in the web view before anything is inflated.
export function checkDeclaredSizes(entries: readonly ArchiveEntry[]): void {
  const total = entries.reduce((sum, entry) => sum + entry.size, 0);
  if (total > maxUnpackedBytes) {
    throw new ArchiveFailure("解压后的作品超过 1.5 GB，请先解压为图片文件夹再导入。");
  }
}

// Reads the zip's directory from the whole file's bytes.
export async function openArchive(bytes: Uint8Array): Promise<Archive> {
  const { default: JSZipClass } = await import("jszip");
  const zip = await JSZipClass.loadAsync(bytes);
  const entries: ArchiveEntry[] = [];
  zip.forEach((name, entry) => entries.push({ name, folder: entry.dir, size: declaredSize(entry) }));
  checkDeclaredSizes(entries);
  return {
    entries,
    async text(path) {
      const entry = zip.file(path);
      return entry && !entry.dir ? entry.async("string") : undefined;
    },
    urls: entryUrls(zip),
  };
}

export interface EntryUrls {
  // An object URL of the entry, made on first need; undefined for a missing entry.
  url(path: string): Promise<string | undefined>;
  // A data URL of the entry; undefined for a missing entry.
  dataUrl(path: string): Promise<string | undefined>;
  // Revokes every object URL made so far.
  revokeAll(): void;
}

export function readDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error ?? new Error("FileReader failed"));
    reader.readAsDataURL(blob);
  });
}

// The entries of one load. Each entry is inflated at most once, whether it is wanted as an object
// URL, a data URL or both.
export function entryUrls(zip: JSZip): EntryUrls {
  const blobs = new Map<string, Promise<Blob | undefined>>();
  const urls = new Map<string, Promise<string | undefined>>();
  const made: string[] = [];

  const blob = (path: string) => {
    let found = blobs.get(path);
    if (!found) {
      const entry = zip.file(path);
      found =
        entry && !entry.dir
          ? entry.async("arraybuffer").then((bytes) => new Blob([bytes], { type: mimeForPath(path) }))
          : Promise.resolve(undefined);
      blobs.set(path, found);
    }
    return found;
  };

  return {
    url(path) {
      let found = urls.get(path);
      if (!found) {
        found = blob(path).then((data) => {
          if (!data) return undefined;
          const url = URL.createObjectURL(data);
          made.push(url);
          return url;
        });
        urls.set(path, found);
      }
      return found;
    },
    async dataUrl(path) {
      const data = await blob(path);
      return data && readDataUrl(data);
    },
    revokeAll() {
      for (const url of made.splice(0)) URL.revokeObjectURL(url);
    },
  };
}
