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
