// A large archive read entry by entry: the content server lists its entries and serves each one
// unpacked at an address of its own, so only what is shown moves into the page, and images are
// fetched and decoded by the web view itself when they come into view.
import { type Archive, type ArchiveEntry, checkDeclaredSizes, mimeForPath, readDataUrl } from "./archive";
import { FileUnavailable } from "./byteRanges";

interface Listing {
  entries: ArchiveEntry[];
}

async function request(url: string): Promise<Response> {
  let response: Response;
  try {
    response = await fetch(url);
  } catch {
    throw new FileUnavailable("the content server cannot be reached");
  }
  if (response.ok) return response;
  const reason = await response.text();
  // 422: the archive or the entry is damaged; the zip reader's own words are passed on.
  if (response.status === 422) throw new Error(reason);
  throw new FileUnavailable(`${url} answered ${response.status}`);
}

// `sourceUrl`: the work's file on the content server, whose siblings "entries" and "entry/<n>" are
// its archive's listing and entries.
export async function openServedArchive(sourceUrl: string): Promise<Archive> {
  const base = sourceUrl.slice(0, sourceUrl.lastIndexOf("/") + 1);
  const { entries } = (await (await request(`${base}entries`)).json()) as Listing;
  checkDeclaredSizes(entries);
  // A name given twice means its last entry, as when the archive is read whole.
  const files = new Map<string, string>();
  entries.forEach((entry, index) => {
    if (!entry.folder) files.set(entry.name, `${base}entry/${index}`);
  });
  return {
    entries,
    async text(path) {
      const address = files.get(path);
      return address && (await request(address)).text();
    },
    urls: {
      url: async (path) => files.get(path),
      async dataUrl(path) {
        const address = files.get(path);
        if (!address) return undefined;
        const bytes = await (await request(address)).arrayBuffer();
        return readDataUrl(new Blob([bytes], { type: mimeForPath(path) }));
      },
      revokeAll() {},
    },
    served: `${base}entry/`,
  };
}
