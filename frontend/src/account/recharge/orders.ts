import type { PaymentOrder } from "../../bridge/types";
import { toDate } from "../../i18n/translate";

// Fresh orders in their order, each over the known one with its id (a code the fresh one lacks is
// kept), then the known orders the fresh list does not name.
export function mergeOrders(known: readonly PaymentOrder[], fresh: readonly PaymentOrder[]): PaymentOrder[] {
  const byId = new Map(known.map((order) => [order.id, order]));
  const merged = fresh.map((order) => {
    const before = byId.get(order.id);
    if (!before) return order;
    const result: PaymentOrder = { ...before, ...order };
    if (!order.qr_code && before.qr_code) result.qr_code = before.qr_code;
    if (!order.qr_image && before.qr_image) result.qr_image = before.qr_image;
    return result;
  });
  const freshIds = new Set(fresh.map((order) => order.id));
  return [...merged, ...known.filter((order) => !freshIds.has(order.id))];
}

// The end of the payment window; the service writes it in China Standard Time without a zone.
export function expiryTime(order: PaymentOrder): number {
  return toDate(order.expires_at, "shanghai").getTime();
}

// Whole seconds left to pay, rounded up; 0 once the window has passed or cannot be read.
export function remainingSeconds(order: PaymentOrder, now: number): number {
  const left = Math.ceil((expiryTime(order) - now) / 1000);
  return Number.isFinite(left) ? Math.max(0, left) : 0;
}

// The countdown's two slots: minutes and seconds, two digits each.
export function countdownParts(seconds: number): [string, string] {
  const pad = (value: number) => String(value).padStart(2, "0");
  return [pad(Math.floor(seconds / 60)), pad(seconds % 60)];
}

// Pending orders whose window has passed: the screens close them. One whose expiry cannot be read
// is left alone rather than closed while it may still be paid.
export function expiredOrders(orders: readonly PaymentOrder[], now: number): PaymentOrder[] {
  return orders.filter((order) => order.state === "pending" && expiryTime(order) <= now);
}

// Pending orders still waiting for the user's payment, the first of them first.
export function payableOrders(orders: readonly PaymentOrder[], now: number): PaymentOrder[] {
  return orders.filter(
    (order) => order.state === "pending" && !order.confirmation_timed_out && remainingSeconds(order, now) > 0,
  );
}

export interface OrderSnapshot {
  accountId: string;
  states: Map<string, string>;
}

// Orders that turned from pending to paid since the snapshot, when the snapshot is the same account's.
export function creditedOrders(
  snapshot: OrderSnapshot | null,
  accountId: string,
  orders: readonly PaymentOrder[],
): PaymentOrder[] {
  if (!snapshot || snapshot.accountId !== accountId) return [];
  return orders.filter((order) => order.state === "paid" && snapshot.states.get(order.id) === "pending");
}

export function snapshotOf(accountId: string, orders: readonly PaymentOrder[]): OrderSnapshot {
  return { accountId, states: new Map(orders.map((order) => [order.id, order.state])) };
}

export function isBrowserCheckout(channel: string): boolean {
  return channel === "paypal" || channel === "alipay";
}

// The action behind "我已付款，查询结果": each channel confirms a payment its own way.
export function confirmationAction(order: PaymentOrder, now: number): string {
  if (order.channel === "paypal") return "refresh";
  if (order.channel === "alipay" || order.qr_image) return "query";
  return remainingSeconds(order, now) > 0 ? "code" : "query";
}
