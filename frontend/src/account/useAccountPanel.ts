import { useCallback, useEffect, useRef, useState } from "react";

import { reader } from "../bridge/reader";
import type { AccountSessionState, OrderPricing, PaymentOrder, PointLedger } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { useNotify } from "../ui/toast";
import { ledgerPageSize } from "./ledger";
import { creditedOrders, mergeOrders, type OrderSnapshot, snapshotOf } from "./recharge/orders";

const pollInterval = 2500;

export interface LedgerState {
  items: PointLedger[];
  total: number;
  nextCursor: number | null;
  page: number;
  cursors: number[];
  loading: boolean;
}

export const emptyLedger: LedgerState = {
  items: [],
  total: 0,
  nextCursor: null,
  page: 0,
  cursors: [0],
  loading: false,
};

export interface CreditedEvent {
  order: PaymentOrder;
  sequence: number;
}

export type SignInMode = "login" | "register";

export interface AccountPanelModel {
  me: AccountSessionState | null;
  pricing: OrderPricing | null;
  orders: PaymentOrder[];
  credited: CreditedEvent | null;
  ledger: LedgerState;
  dialog: SignInMode | null;
  busy: boolean;
  error: string | null;
  setDialog: (mode: SignInMode | null) => void;
  // Runs one action at a time; a failure shows on the panel's error line and is passed on.
  run: <T>(action: () => Promise<T>) => Promise<T | undefined>;
  signedIn: (account: NonNullable<AccountSessionState["account"]>) => void;
  signOut: () => void;
  changeLedgerPage: (index: number) => void;
  refreshPricing: () => Promise<void>;
  // Performs an order action (not through the runner) and applies what it returns.
  orderAction: (orderId: string, action: string) => Promise<PaymentOrder | null>;
  mergeKnownOrders: (fresh: PaymentOrder[]) => void;
  setCheckoutOpen: (open: boolean) => void;
}

// The account tab's state: who is signed in, the pricing, the known orders, the ledger page, and the
// one action that may run at a time. Every answer that arrives after a newer request is dropped.
export function useAccountPanel(): AccountPanelModel {
  const { t, errorText } = useLanguage();
  const notify = useNotify();
  const [me, setMe] = useState<AccountSessionState | null>(null);
  const [pricing, setPricing] = useState<OrderPricing | null>(null);
  const [orders, setOrders] = useState<PaymentOrder[]>([]);
  const [credited, setCredited] = useState<CreditedEvent | null>(null);
  const [ledger, setLedger] = useState<LedgerState>(emptyLedger);
  const [dialog, setDialog] = useState<SignInMode | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [checkoutOpen, setCheckoutOpen] = useState(false);

  const mounted = useRef(true);
  const loads = useRef(0);
  const ledgerRequests = useRef(0);
  const acting = useRef(false);
  const polling = useRef(false);
  const snapshot = useRef<OrderSnapshot | null>(null);
  const creditedCount = useRef(0);
  const accountId = me?.account?.id ?? null;
  const currentAccount = useRef<string | null>(null);
  currentAccount.current = accountId;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const clearAccountData = useCallback(() => {
    setPricing(null);
    setOrders([]);
    setLedger(emptyLedger);
    ledgerRequests.current++;
  }, []);

  const loadLedgerPage = useCallback(
    async (page: number, cursor: number, cursors?: number[]) => {
      const ticket = ++ledgerRequests.current;
      const current = () => mounted.current && ticket === ledgerRequests.current;
      setLedger((before) => ({ ...before, loading: true }));
      try {
        const answer = await reader.accountLedger(cursor, ledgerPageSize);
        if (!current()) return;
        setLedger((before) => {
          const list = [...(cursors ?? before.cursors)];
          list[page] = cursor;
          return {
            items: answer.ledger,
            total: answer.total,
            nextCursor: answer.next_cursor,
            page,
            cursors: list,
            loading: false,
          };
        });
      } catch (failure) {
        if (!current()) return;
        setLedger((before) => ({ ...before, loading: false }));
        setError(errorText(failure, "操作未完成"));
      }
    },
    [errorText],
  );

  // The session as the host reports it now, taken only while it is still the shown account's.
  const refreshMe = useCallback(() => {
    reader
      .accountMe()
      .then((answer) => {
        if (!mounted.current || !answer.account || answer.account.id !== currentAccount.current) return;
        setMe(answer);
      })
      .catch(() => {});
  }, []);

  // A handed-in session (after a sign-in) skips the question; its failures are the caller's.
  const load = useCallback(
    async (given?: AccountSessionState) => {
      const ticket = ++loads.current;
      const current = () => mounted.current && ticket === loads.current;
      try {
        const answer = given ?? (await reader.accountMe());
        if (!current()) return;
        if (answer.account?.id !== currentAccount.current) clearAccountData();
        setMe(answer);
        setError(null);
        if (!answer.account) return;
        const ledgerTicket = ++ledgerRequests.current;
        const [nextPricing, pending, page] = await Promise.all([
          reader.orderPricing().catch(() => null),
          reader.orders("pending"),
          reader.accountLedger(0, ledgerPageSize),
        ]);
        if (!current()) return;
        setPricing(nextPricing);
        setOrders(pending);
        if (ledgerTicket !== ledgerRequests.current) return;
        setLedger({
          items: page.ledger,
          total: page.total,
          nextCursor: page.next_cursor,
          page: 0,
          cursors: [0],
          loading: false,
        });
      } catch (failure) {
        if (given) throw failure;
        if (!current()) return;
        setMe({ account: null, pending: false, uploading: false });
        clearAccountData();
        setError(errorText(failure, "操作未完成"));
      }
    },
    [clearAccountData, errorText],
  );

  useEffect(() => {
    void load();
  }, [load]);

  const run = useCallback(
    async <T>(action: () => Promise<T>): Promise<T | undefined> => {
      if (acting.current) return undefined;
      acting.current = true;
      loads.current++;
      setBusy(true);
      setError(null);
      try {
        return await action();
      } catch (failure) {
        if (mounted.current) setError(errorText(failure, "操作未完成"));
        throw failure;
      } finally {
        acting.current = false;
        if (mounted.current) setBusy(false);
      }
    },
    [errorText],
  );

  const signedIn = useCallback(
    (account: NonNullable<AccountSessionState["account"]>) => {
      setDialog(null);
      const session = { account, pending: me?.pending ?? false, uploading: me?.uploading ?? false };
      run(() => load(session)).catch(() => {});
    },
    [load, me, run],
  );

  const signOut = useCallback(() => {
    run(async () => {
      await reader.accountLogout();
      setMe((before) => ({ account: null, pending: before?.pending ?? false, uploading: before?.uploading ?? false }));
      clearAccountData();
      snapshot.current = null;
    }).catch(() => {});
  }, [clearAccountData, run]);

  const changeLedgerPage = useCallback(
    (index: number) => {
      if (ledger.loading || index < 0) return;
      const stored = ledger.cursors[index];
      if (stored !== undefined) {
        void loadLedgerPage(index, stored);
        return;
      }
      if (index === ledger.page + 1 && ledger.nextCursor !== null) {
        void loadLedgerPage(index, ledger.nextCursor, [...ledger.cursors, ledger.nextCursor]);
      }
    },
    [ledger, loadLedgerPage],
  );

  const refreshPricing = useCallback(async () => {
    const answer = await reader.orderPricing();
    if (mounted.current) setPricing(answer);
  }, []);

  const mergeKnownOrders = useCallback((fresh: PaymentOrder[]) => {
    setOrders((known) => mergeOrders(known, fresh));
  }, []);

  const orderAction = useCallback(
    async (orderId: string, action: string) => {
      const { order } = await reader.orderAction(orderId, action);
      if (!mounted.current) return order;
      if (order) mergeKnownOrders([order]);
      const paid = order?.state === "paid";
      if (action === "query" || action === "refresh" || paid) refreshMe();
      if (paid) void loadLedgerPage(0, 0, [0]);
      return order;
    },
    [loadLedgerPage, mergeKnownOrders, refreshMe],
  );

  const watching = accountId !== null && (checkoutOpen || orders.some((order) => order.state === "pending"));
  useEffect(() => {
    if (!watching) return;
    const timer = window.setInterval(() => {
      if (acting.current || polling.current) return;
      polling.current = true;
      const ticket = loads.current;
      reader
        .orders("")
        .then((fresh) => {
          if (mounted.current && ticket === loads.current) mergeKnownOrders(fresh);
        })
        .catch(() => {})
        .finally(() => {
          polling.current = false;
        });
    }, pollInterval);
    return () => window.clearInterval(timer);
  }, [watching, mergeKnownOrders]);

  // Orders that turned paid since the last look: told once, then the balance and ledger follow.
  useEffect(() => {
    if (!accountId) {
      snapshot.current = null;
      return;
    }
    const newlyPaid = creditedOrders(snapshot.current, accountId, orders);
    snapshot.current = snapshotOf(accountId, orders);
    const first = newlyPaid[0];
    if (!first) return;
    const points = newlyPaid.reduce((sum, order) => sum + order.points, 0);
    notify(t("充值成功，{0} 积分已到账", points));
    setCredited({ order: first, sequence: ++creditedCount.current });
    refreshMe();
    void loadLedgerPage(0, 0, [0]);
  }, [accountId, orders, notify, t, refreshMe, loadLedgerPage]);

  return {
    me,
    pricing,
    orders,
    credited,
    ledger,
    dialog,
    busy,
    error,
    setDialog,
    run,
    signedIn,
    signOut,
    changeLedgerPage,
    refreshPricing,
    orderAction,
    mergeKnownOrders,
    setCheckoutOpen,
  };
}
