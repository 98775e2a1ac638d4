import { afterEach, describe, expect, it, vi } from "vitest";

import { callHost, toError } from "./host";

function answer(status: number, body: unknown) {
  return new Response(typeof body === "string" ? body : JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

function stubFetch(reply: () => Promise<Response>) {
  const fetch = vi.fn<typeof globalThis.fetch>(reply);
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
  delete (window as { __VELLORA_SHELL__?: unknown }).__VELLORA_SHELL__;
});

describe("toError", () => {
  it("passes an error object on as it is", () => {
    const failure = new TypeError("network down");
    expect(toError(failure)).toBe(failure);
  });

  it.each([
    ["a text", "拖入的文件路径无效。", "拖入的文件路径无效。"],
    ["undefined", undefined, "操作失败"],
    ["null", null, "操作失败"],
    ["a number", 42, "42"],
    ["false", false, "false"],
    ["an empty text", "", ""],
  ])("turns %s into an error", (_, failure, message) => {
    const error = toError(failure);
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe(message);
  });
});

describe("callHost", () => {
  it("returns the answer's result and sends the arguments in order", async () => {
    const fetch = stubFetch(async () => answer(200, { result: { id: "abc", page: 3 } }));
    await expect(callHost("Update", ["abc", { page: 3 }])).resolves.toEqual({ id: "abc", page: 3 });
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0]!;
    expect(String(url)).toMatch(/\/Update$/);
    expect(init?.method).toBe("POST");
    expect(JSON.parse(String(init?.body))).toEqual(["abc", { page: 3 }]);
  });

  it.each([
    ["a text error", 400, { error: "拖入的文件路径无效。" }, "拖入的文件路径无效。"],
    ["an error without value", 500, {}, "操作失败"],
    ["a null error", 400, { error: null }, "操作失败"],
    ["a body that is not JSON", 502, "Bad gateway", "操作失败"],
    ["a number as error", 400, { error: 7 }, "7"],
  ])("rejects %s with its text", async (_, status, body, message) => {
    stubFetch(async () => answer(status, body));
    const failure = await callHost("Library", []).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(message);
  });

  it("passes a failed fetch's error on", async () => {
    const failure = new TypeError("Failed to fetch");
    stubFetch(async () => {
      throw failure;
    });
    await expect(callHost("Library", [])).rejects.toBe(failure);
  });

  it("turns a fetch failure without value into 操作失败", async () => {
    stubFetch(() => Promise.reject(undefined));
    await expect(callHost("Library", [])).rejects.toThrow(/^操作失败$/);
  });

  it("fails with the not-ready text when no shell can answer", async () => {
    const fetch = stubFetch(async () => answer(200, { result: 1 }));
    vi.stubGlobal("location", { protocol: "file:" });
    vi.resetModules();
    const host = await import("./host");
    expect(host.shellKind).toBe("none");
    await expect(host.callHost("Library", [])).rejects.toThrow(/^桌面服务尚未就绪，请稍后重试。$/);
    expect(fetch).not.toHaveBeenCalled();
  });

  it("sends the desktop shell's token and takes it off the page", async () => {
    const holder = window as { __VELLORA_SHELL__?: unknown };
    holder.__VELLORA_SHELL__ = { kind: "desktop", token: "t0k3n" };
    const fetch = stubFetch(async () => answer(200, { result: true }));
    vi.resetModules();
    const host = await import("./host");
    expect(host.shellKind).toBe("desktop");
    expect(holder.__VELLORA_SHELL__).toBeUndefined();
    await expect(host.callHost("FullscreenState", [])).resolves.toBe(true);
    const headers = new Headers(fetch.mock.calls[0]![1]?.headers);
    expect(headers.get("X-Vellora-Token")).toBe("t0k3n");
  });
});
