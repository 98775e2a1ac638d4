// Payment channels and prices as every account screen shows them.

export interface ChannelText {
  name: string;
  tradeNumberLabel: string;
}

export const channels: Readonly<Record<string, ChannelText>> = {
  alipay: { name: "支付宝", tradeNumberLabel: "支付宝交易号" },
  wechat: { name: "微信支付", tradeNumberLabel: "微信支付交易号" },
  paypal: { name: "PayPal", tradeNumberLabel: "PayPal 交易号" },
};

// The dictionary key of a channel's name; an unknown channel is shown as it is.
export function channelName(channel: string): string {
  return channels[channel]?.name ?? channel;
}

// "¥12", "$3.99" or "EUR 5": the amount as the service wrote it, optionally without ".00".
export function priceText(amount: string, currency = "CNY", dropZeroCents = false): string {
  const shown = dropZeroCents && amount.endsWith(".00") ? amount.slice(0, -3) : amount;
  const code = currency || "CNY";
  if (code === "CNY") return `¥${shown}`;
  if (code === "USD") return `$${shown}`;
  return `${code} ${shown}`;
}
