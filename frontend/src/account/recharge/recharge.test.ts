import { describe, expect, it } from "vitest";

import type { PaymentOrder, RechargeTier } from "../../bridge/types";
import { order, orderId } from "../accountTesting";
import {
  confirmationAction,
  countdownParts,
  creditedOrders,
  expiredOrders,
  mergeOrders,
  remainingSeconds,
  snapshotOf,
} from "./orders";
import { clampFrameHeight, dialogPageAddress, pageCodeSize, pageVersion, regionOf, showsRibbon } from "./region";

const id = orderId;

const tier = (points: number, bonus: number): RechargeTier => ({ id: 1, amount: "10.00", points, bonus_points: bonus });

describe("region and tiers", () => {
  it.each([
    ["zh-CN", "zh"],
    ["zh-TW", "zh"],
    [" ZH ", "zh"],
    ["en", "intl"],
    ["ja", "intl"],
    ["zhx", "intl"],
  ])("locale %j pays in region %s", (locale, region) => {
    expect(regionOf(locale)).toBe(region);
  });

  it.each([
    [1000, 9, false],
    [1000, 10, true],
    [1000, 0, false],
    [50, 1, true],
  ])("%i points with %i bonus: ribbon %s", (points, bonus, shown) => {
    expect(showsRibbon(tier(points, bonus))).toBe(shown);
  });
});

describe("Alipay page code", () => {
  const alipay = (fields: Partial<PaymentOrder>) =>
    order({ channel: "alipay", payment_method: "page_qr", checkout_url: "https://pay.example/gateway.do", ...fields });

  it.each([
    [{}, { width: 200, height: 200 }],
    [{ qr_pay_mode: "4", qrcode_width: 80 }, { width: 100, height: 100 }],
    [{ qr_pay_mode: "4", qrcode_width: 260 }, { width: 260, height: 260 }],
    [{ qr_pay_mode: "0" }, { width: 600, height: 300 }],
    [{ qr_pay_mode: "1" }, { width: 300, height: 600 }],
    [{ qr_pay_mode: "3" }, { width: 120, height: 120 }],
    [{ qr_pay_mode: "2" }, null],
    [{ checkout_url: "" }, null],
    [{ payment_method: "page" }, null],
    [{ channel: "paypal" }, null],
  ])("%j frames %j", (fields, size) => {
    expect(pageCodeSize(alipay(fields))).toEqual(size);
  });
});

describe("dialog page", () => {
  it("tags the address with the FNV-1a hash of the page in base 36", () => {
    expect(pageVersion("")).toBe((2166136261).toString(36));
    expect(pageVersion("a")).toBe((0xe40c292c).toString(36));
    expect(pageVersion("foobar")).toBe((0xbf9cf968).toString(36));
    const region = { region: "zh", currency: "CNY", channels: [], tiers: [], dialog_html: "a" };
    expect(dialogPageAddress(region, "zh")).toBe(`/__vellora/dialog/recharge/zh?v=${(0xe40c292c).toString(36)}`);
    expect(dialogPageAddress({ ...region, dialog_html: "" }, "zh")).toBeNull();
  });

  it.each([
    [1000, 880],
    [100, 320],
    [500.2, 501],
  ])("a height of %d becomes %d", (height, clamped) => {
    expect(clampFrameHeight(height)).toBe(clamped);
  });
});

describe("orders", () => {
  it("lays fresh orders over known ones, keeping codes the fresh ones lack, then the rest", () => {
    const known = [order({ id: id("a"), qr_image: "data:image/png;base64,AA", qr_code: "c" }), order({ id: id("b") })];
    const fresh = [order({ id: id("c") }), order({ id: id("a"), state: "paid" })];
    const merged = mergeOrders(known, fresh);
    expect(merged.map((each) => each.id)).toEqual([id("c"), id("a"), id("b")]);
    expect(merged[1]).toMatchObject({ state: "paid", qr_image: "data:image/png;base64,AA", qr_code: "c" });
  });

  it("reads an expiry without a zone as China time and counts whole seconds up", () => {
    const pending = order({ expires_at: "2026-01-01 10:00:00" });
    const expiry = Date.UTC(2026, 0, 1, 2, 0, 0);
    expect(remainingSeconds(pending, expiry - 61_500)).toBe(62);
    expect(countdownParts(62)).toEqual(["01", "02"]);
    expect(remainingSeconds(pending, expiry + 5000)).toBe(0);
    expect(expiredOrders([pending], expiry - 1)).toEqual([]);
    expect(expiredOrders([pending], expiry)).toEqual([pending]);
    expect(remainingSeconds(order({ expires_at: "2026-01-01T10:00:00Z" }), Date.UTC(2026, 0, 1, 9, 59))).toBe(60);
  });

  it("never closes an order whose expiry cannot be read", () => {
    expect(expiredOrders([order({ expires_at: "soon" })], Date.now())).toEqual([]);
  });

  it("credits orders that turned from pending to paid for the same account only", () => {
    const before = snapshotOf("u1", [order({ id: id("a") }), order({ id: id("b"), state: "closed" })]);
    const now = ["a", "b", "c"].map((digit) => order({ id: id(digit), state: "paid" }));
    expect(creditedOrders(before, "u1", now).map((each) => each.id)).toEqual([id("a")]);
    expect(creditedOrders(before, "u2", now)).toEqual([]);
    expect(creditedOrders(null, "u1", now)).toEqual([]);
  });

  it.each([
    [{ channel: "paypal" }, 1, "refresh"],
    [{ channel: "alipay" }, 1, "query"],
    [{ channel: "wechat", qr_image: "data:image/png;base64,AA" }, 1, "query"],
    [{ channel: "wechat" }, 1, "code"],
    [{ channel: "wechat" }, -1, "query"],
  ])("confirming %j with time %i asks %s", (fields, sign, action) => {
    const expiry = Date.UTC(2026, 0, 1, 2, 0, 0);
    expect(confirmationAction(order(fields), expiry - sign * 1000)).toBe(action);
  });
});
