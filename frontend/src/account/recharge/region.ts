import type { OrderPricing, PaymentOrder, PaymentRegion, RechargeTier } from "../../bridge/types";

export type RegionName = "zh" | "intl";

// A Chinese interface pays in the "zh" region, every other one in "intl".
export function regionOf(locale: string): RegionName {
  return /^zh\b/i.test(locale.trim()) ? "zh" : "intl";
}

export function regionRecord(pricing: OrderPricing | null, name: RegionName): PaymentRegion | null {
  return pricing?.regions.find((region) => region.region === name) ?? null;
}

export function channelInUse(region: PaymentRegion | null, chosen: string): string | null {
  const offered = region?.channels ?? [];
  return offered.includes(chosen) ? chosen : (offered[0] ?? null);
}

export function tierInUse(region: PaymentRegion | null, selected: number | null): RechargeTier | null {
  const tiers = region?.tiers ?? [];
  return tiers.find((tier) => tier.id === selected) ?? tiers[0] ?? null;
}

export function totalPoints(tier: RechargeTier): number {
  return tier.points + tier.bonus_points;
}

// The launch ribbon marks tiers whose bonus is at least one per cent of the points.
export function showsRibbon(tier: RechargeTier): boolean {
  return tier.bonus_points > 0 && Math.floor((tier.bonus_points * 100) / tier.points) > 0;
}

// The ribbon's wording is a campaign name chosen per language rather than a translated phrase.
export function ribbonText(locale: string): string {
  if (locale === "en") return "Launch";
  if (locale === "ja") return "開業特典";
  return "开业优惠";
}

export interface FrameSize {
  width: number;
  height: number;
}

const pageCodeSizes: Readonly<Record<string, FrameSize>> = {
  "0": { width: 600, height: 300 },
  "1": { width: 300, height: 600 },
  "3": { width: 120, height: 120 },
};

// The size of Alipay's payment-code page framed in the checkout view, or null when the order is
// paid through the browser instead.
export function pageCodeSize(order: PaymentOrder): FrameSize | null {
  if (order.channel !== "alipay" || order.payment_method !== "page_qr" || !order.checkout_url) return null;
  const mode = order.qr_pay_mode || "4";
  if (mode === "4") {
    const side = Math.max(100, order.qrcode_width || 200);
    return { width: side, height: side };
  }
  return pageCodeSizes[mode] ?? null;
}

// 32-bit FNV-1a over the UTF-16 code units, in base 36: changes whenever the page does, so the
// frame never shows a cached older page.
export function pageVersion(html: string): string {
  let hash = 2166136261;
  for (let index = 0; index < html.length; index++) {
    hash ^= html.charCodeAt(index);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return (hash >>> 0).toString(36);
}

export function dialogPageAddress(region: PaymentRegion | null, name: RegionName): string | null {
  if (!region?.dialog_html) return null;
  return `/__vellora/dialog/recharge/${name}?v=${pageVersion(region.dialog_html)}`;
}

export function clampFrameHeight(height: number): number {
  return Math.min(880, Math.max(320, Math.ceil(height)));
}
