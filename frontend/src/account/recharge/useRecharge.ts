import { useCallback, useEffect, useRef, useState } from "react";

import { reader } from "../../bridge/reader";
import type { PaymentOrder, RechargeTier } from "../../bridge/types";
import { useLanguage } from "../../i18n/LanguageContext";
import type { AccountPanelModel } from "../useAccountPanel";
import { confirmationAction, expiredOrders, isBrowserCheckout } from "./orders";
import { channelInUse, dialogPageAddress, regionOf, regionRecord, tierInUse } from "./region";
import { useClock } from "./useClock";

export type WalletViewName = "amount" | "checkout" | "success" | "detail";

// What the dialog page may ask for; its fields are checked before use.
export interface PageSubmission {
  tier_id?: unknown;
  channel?: unknown;
}

// The wallet's recharge state: the dialog's view, the chosen tier and channel, the order being
// paid, the countdown, and closing orders whose payment window has passed.
export function useRecharge(panel: AccountPanelModel) {
  const { locale, t, errorText } = useLanguage();
  const { orders, pricing, credited, busy } = panel;
  const [view, setView] = useState<WalletViewName | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [selectedTier, setSelectedTier] = useState<number | null>(null);
  const [chosenChannel, setChosenChannel] = useState("alipay");
  const [error, setError] = useState<string | null>(null);
  const [frameFailed, setFrameFailed] = useState(false);
  const [pageFailed, setPageFailed] = useState(false);
  const closedIds = useRef(new Set<string>());
  const seenCredit = useRef(credited?.sequence ?? 0);

  const regionName = regionOf(locale);
  const region = regionRecord(pricing, regionName);
  const channel = channelInUse(region, chosenChannel);
  const tier = tierInUse(region, selectedTier);
  const pageAddress = dialogPageAddress(region, regionName);
  const usesDialogPage = view === "amount" && pageAddress !== null && !pageFailed;
  const selectedOrder =
    orders.find((order) => order.id === selectedId) ??
    (credited && credited.order.id === selectedId ? credited.order : null);

  const now = useClock(view === "checkout" || orders.some((order) => order.state === "pending"));

  useEffect(() => {
    if (channel !== null && channel !== chosenChannel) setChosenChannel(channel);
  }, [channel, chosenChannel]);

  useEffect(() => {
    setPageFailed(false);
  }, [pageAddress]);

  const { setCheckoutOpen, orderAction } = panel;
  useEffect(() => {
    setCheckoutOpen(view === "checkout");
  }, [view, setCheckoutOpen]);
  useEffect(() => () => setCheckoutOpen(false), [setCheckoutOpen]);

  // Each order is closed once by this view; a failure is left for the service's own expiry.
  useEffect(() => {
    for (const order of expiredOrders(orders, now)) {
      if (closedIds.current.has(order.id)) continue;
      closedIds.current.add(order.id);
      orderAction(order.id, "close").catch(() => {});
    }
  }, [orders, now, orderAction]);

  useEffect(() => {
    if (view === "checkout" && selectedOrder?.state === "paid") {
      setView("success");
      setError(null);
    }
  }, [view, selectedOrder?.state]);

  useEffect(() => {
    if (!credited || credited.sequence <= seenCredit.current) return;
    seenCredit.current = credited.sequence;
    if (view !== null) return;
    setSelectedId(credited.order.id);
    setView("success");
  }, [credited, view]);

  // An action of the wallet: one at a time through the panel; its failure shows here too.
  const act = useCallback(
    async (action: () => Promise<void>) => {
      try {
        await panel.run(async () => {
          setError(null);
          await action();
        });
      } catch (failure) {
        setError(errorText(failure, "操作未完成"));
      }
    },
    [panel, errorText],
  );

  const openRecharge = () => {
    setError(null);
    setView("amount");
    void act(panel.refreshPricing);
  };

  const refreshPricing = () => void act(panel.refreshPricing);

  const createOrder = (chosenTier: RechargeTier | null, chosen: string | null) => {
    if (!chosenTier || !chosen) {
      setError(t("请选择充值档位和支付方式"));
      return;
    }
    void act(async () => {
      const { order } = await reader.createOrder({ ...chosenTier, currency: region?.currency ?? "" }, chosen, locale);
      // Without an order in the answer nothing can be paid; the records tell whether one was made.
      if (!order) throw new Error("订单结果待确认，请在充值记录中查看，不要重复提交");
      panel.mergeKnownOrders([order]);
      setSelectedId(order.id);
      setFrameFailed(false);
      setView("checkout");
      // Alipay's page code is shown inside the program; every other browser checkout opens at once.
      const framed = order.channel === "alipay" && order.payment_method === "page_qr";
      if (isBrowserCheckout(chosen) && !framed) await orderAction(order.id, "open-checkout");
    });
  };

  const submitFromPage = (data: PageSubmission) => {
    if (busy) return;
    const named = region?.tiers.find((each) => each.id === data.tier_id);
    const chosen = data.channel;
    if (!named || typeof chosen !== "string" || !region?.channels.includes(chosen)) {
      setError(t("请选择充值档位和支付方式"));
      return;
    }
    setSelectedTier(named.id);
    setChosenChannel(chosen);
    createOrder(named, chosen);
  };

  const confirmPayment = (order: PaymentOrder) =>
    void act(async () => {
      const answer = await orderAction(order.id, confirmationAction(order, now));
      if (answer?.state !== "paid") setError(t("暂未确认到账，付款后请稍候，系统会自动更新。"));
    });

  const openCheckout = (order: PaymentOrder) =>
    void act(async () => {
      await orderAction(order.id, "open-checkout");
    });

  const cancelOrder = (order: PaymentOrder) =>
    void act(async () => {
      await orderAction(order.id, "close");
    });

  const continuePayment = (order: PaymentOrder) => {
    setSelectedId(order.id);
    setFrameFailed(false);
    setError(null);
    setView("checkout");
  };

  const rechargeAgain = () => {
    setSelectedId(null);
    setError(null);
    setView("amount");
  };

  const closeDialog = () => {
    if (busy) return;
    setView(null);
    setError(null);
    setSelectedId(null);
    setFrameFailed(false);
  };

  return {
    view,
    setView,
    now,
    region,
    regionName,
    channel,
    tier,
    error,
    selectedOrder,
    frameFailed,
    pageAddress,
    usesDialogPage,
    selectTier: setSelectedTier,
    chooseChannel: setChosenChannel,
    failFrame: () => setFrameFailed(true),
    failPage: () => setPageFailed(true),
    openRecharge,
    refreshPricing,
    createOrder,
    submitFromPage,
    confirmPayment,
    openCheckout,
    cancelOrder,
    continuePayment,
    rechargeAgain,
    closeDialog,
  };
}

export type Recharge = ReturnType<typeof useRecharge>;
