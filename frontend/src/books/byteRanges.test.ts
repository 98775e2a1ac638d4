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

  it("gives reads asked for together one request, each read its own bytes", async () => {
    // The multipart delimiter inside the file's bytes does not cut a part short.
    const tricky = file.slice();
    tricky.set(new TextEncoder().encode("\r\n--b0a1c2d3--\r\n"), 520);
    const fetch = serveRanges(tricky);
    const opened = await openRanged(url, 100, 0);
    const reads = [opened.read(500, 600), opened.read(100, 110), opened.read(900, 1000)];
    expect(await Promise.all(reads)).toEqual([tricky.slice(500, 600), tricky.slice(100, 110), tricky.slice(900, 1000)]);
    expect(rangesAsked(fetch)).toEqual(["bytes=0-99", "bytes=500-599,100-109,900-999"]);
  });

  it.each([
    ["more ranges than a request carries", 1000, Array.from({ length: 130 }, (_, n) => [n, n + 1] as const), [128, 2]],
    ["ranges adding up to more than the file", 1000, [[0, 600], [300, 900], [10, 20]] as const, [1, 2]],
    ["a read too large to wait for others", 200_000, [[0, 70_000], [100_000, 100_010], [150_000, 150_010]] as const, [1, 2]],
  ])("splits %s into several requests", async (_, size, ranges, perRequest) => {
    const bytes = Uint8Array.from({ length: size }, (_, at) => at % 251);
    const fetch = serveRanges(bytes);
    const opened = await openRanged(url, 100, 0);
    const read = await Promise.all(ranges.map(([begin, end]) => opened.read(begin, end)));
    expect(read).toEqual(ranges.map(([begin, end]) => bytes.slice(begin, end)));
    expect(rangesAsked(fetch).slice(1).map((asked) => asked?.split(",").length)).toEqual(perRequest);
  });

  it("fails every read of a request whose answer lacks a part", async () => {
    const opened = await (serveRanges(file), openRanged(url, 100, 0));
    const part = `--b\r\nContent-Range: bytes 100-109/1000\r\n\r\n${"x".repeat(10)}\r\n--b--\r\n`;
    const headers = { "Content-Type": "multipart/byteranges; boundary=b" };
    vi.stubGlobal("fetch", vi.fn().mockResolvedValue(new Response(part, { status: 206, headers })));
    const reads = [opened.read(100, 110), opened.read(200, 210)];
    for (const read of reads) await expect(read).rejects.toBeInstanceOf(FileUnavailable);
  });
});
