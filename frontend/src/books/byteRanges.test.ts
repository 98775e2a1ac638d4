import { afterEach, describe, expect, it, vi } from "vitest";

import { FileUnavailable, openRanged } from "./byteRanges";
import { serveRanges } from "./testing";

const url = "/__vellora/book/w1/source";
const file = Uint8Array.from({ length: 1000 }, (_, at) => at % 251);

function rangesAsked(fetch: ReturnType<typeof vi.fn>): (string | null)[] {
  return fetch.mock.calls.map(([, init]) => new Headers((init as RequestInit | undefined)?.headers).get("Range"));
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("openRanged", () => {
  it.each([
    ["a file above the bound is read by ranges", 100, 500, false, ["bytes=0-99"]],
    ["a file within the bound is read whole", 100, 1000, true, ["bytes=0-99", "bytes=100-999"]],
    ["a file within the first range is read in one request", 4096, 500, true, ["bytes=0-4095"]],
  ])("%s", async (_, headBytes, wholeBelow, whole, asked) => {
    const fetch = serveRanges(file);
    const opened = await openRanged(url, headBytes, wholeBelow);
    expect(opened).toMatchObject({ size: 1000, whole });
    expect(opened.head).toEqual(whole ? file : file.subarray(0, headBytes));
    expect(rangesAsked(fetch)).toEqual(asked);
  });

  it("reads later ranges of the same version of the file", async () => {
    const fetch = serveRanges(file);
    const opened = await openRanged(url, 100, 0);
    expect(await opened.read(500, 700)).toEqual(file.subarray(500, 700));
    const headers = new Headers(fetch.mock.calls[1]?.[1]?.headers);
    expect(headers.get("If-Range")).toBe("Tue, 15 Dec 2026 08:00:00 GMT");

    // Replaced since: the server answers whole, which is never taken for the range.
    serveRanges(file, "Wed, 16 Dec 2026 09:00:00 GMT");
    await expect(opened.read(500, 700)).rejects.toBeInstanceOf(FileUnavailable);
  });

  it("takes a whole answer to the first range as the file", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response(file.slice(), { status: 200 })));
    expect(await openRanged(url, 100, 0)).toMatchObject({ size: 1000, whole: true, head: file });
  });

  it.each([
    ["missing", async () => new Response("Not found", { status: 404 })],
    ["unreachable", async () => Promise.reject(new TypeError("Load failed"))],
  ])("reports a %s file as unavailable", async (_, answer) => {
    vi.stubGlobal("fetch", vi.fn(answer));
    await expect(openRanged(url, 100, 0)).rejects.toBeInstanceOf(FileUnavailable);
  });

  it("tries a lost connection or a busy server again, but not for ever", async () => {
    const served = serveRanges(file);
    const opened = await openRanged(url, 100, 0);
    const flaky = vi
      .fn()
      .mockRejectedValueOnce(new TypeError("Load failed"))
      .mockResolvedValueOnce(new Response("busy", { status: 503 }))
      .mockImplementation(served);
    vi.stubGlobal("fetch", flaky);
    expect(await opened.read(100, 200)).toEqual(file.subarray(100, 200));
    expect(flaky).toHaveBeenCalledTimes(3);

    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("Load failed")));
    await expect(opened.read(100, 200)).rejects.toBeInstanceOf(FileUnavailable);
  });

  it("refuses a range answer that is not the range asked for", async () => {
    const opened = await (serveRanges(file), openRanged(url, 100, 0));
    const short = new Response(file.slice(100, 150), { status: 206, headers: { "Content-Range": "bytes 100-149/1000" } });
    vi.stubGlobal("fetch", vi.fn().mockResolvedValue(short));
    await expect(opened.read(100, 200)).rejects.toBeInstanceOf(FileUnavailable);
  });
});
