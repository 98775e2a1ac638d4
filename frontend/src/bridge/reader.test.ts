import { afterEach, describe, expect, it, vi } from "vitest";

import { createReader } from "./reader";

afterEach(() => vi.unstubAllGlobals());

// The bodies the host receives: the bound methods read records and numbers, not their text.
describe("reader's service calls", () => {
  const tier = { id: 3, amount: "30.00", points: 3000, bonus_points: 300, currency: "CNY" };

  it.each([
    ["createOrder", () => createReader().createOrder(tier, "alipay", "en"), "CreateOrder", [tier, "alipay", "en"]],
    ["createOrder without a locale", () => createReader().createOrder(tier, "wechat"), "CreateOrder", [tier, "wechat", ""]],
    ["translationReadMessage of one", () => createReader().translationReadMessage(42), "TranslationReadMessage", [42]],
    ["translationReadMessage of all", () => createReader().translationReadMessage("all"), "TranslationReadMessage", ["all"]],
  ] as const)("%s", async (_, call, method, body) => {
    const fetch = vi.fn<typeof globalThis.fetch>(async () => Response.json({ result: {} }));
    vi.stubGlobal("fetch", fetch);
    await call();
    const [url, init] = fetch.mock.calls[0]!;
    expect(String(url)).toMatch(new RegExp(`/${method}$`));
    expect(JSON.parse(String(init?.body))).toEqual(body);
  });

  it("cannot be given texts where the host takes a record or a number", () => {
    const reader = createReader();
    const typeOnly = () => {
      // @ts-expect-error a tier is the price list's record, not its id
      void reader.createOrder("3", "alipay");
      // @ts-expect-error a message is named by its number
      void reader.translationReadMessage("42");
    };
    expect(typeOnly).toBeTypeOf("function");
  });
});
