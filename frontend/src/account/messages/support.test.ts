import { afterEach, describe, expect, it, vi } from "vitest";

import { newRequestId } from "./support";

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("newRequestId outside a secure context", () => {
  it.each([
    [0x00, "00000000-0000-4000-8000-000000000000"],
    [0xff, "ffffffff-ffff-4fff-bfff-ffffffffffff"],
  ])("sets the version and variant bits over random bytes %d", (fill, expected) => {
    vi.stubGlobal("crypto", { getRandomValues: (bytes: Uint8Array) => bytes.fill(fill) });
    expect(newRequestId()).toBe(expected);
  });

  it("draws new bytes each time", () => {
    const { crypto } = globalThis;
    vi.stubGlobal("crypto", { getRandomValues: (bytes: Uint8Array<ArrayBuffer>) => crypto.getRandomValues(bytes) });
    expect(newRequestId()).not.toBe(newRequestId());
  });
});
