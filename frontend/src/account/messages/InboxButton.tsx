import { ArrowLeft, Bell, CheckCheck, Loader2, RefreshCw } from "lucide-react";
import { type JSX, useCallback, useEffect, useRef, useState } from "react";

import { reader } from "../../bridge/reader";
import type { MessageInboxState, SystemMessage } from "../../bridge/types";
import { useLanguage } from "../../i18n/LanguageContext";
import { ModalDialog } from "../../ui/ModalDialog";
import { onAccountChanged } from "../accountChanged";
import { ErrorLine, type ShownError } from "./ErrorLine";
import { CloseButton } from "../../ui/CloseButton";
import "./messages.css";

const refreshEvery = 30_000;

const emptyInbox: MessageInboxState = { account_id: null, messages: [], unread_count: 0, next_cursor: null };

function accountOf(inbox: MessageInboxState): string | null {
  return inbox.account_id ?? null;
}

// The shown messages followed by those of an older page that are not shown yet.
function appendOlder(shown: SystemMessage[], older: SystemMessage[]): SystemMessage[] {
  const ids = new Set(shown.map((message) => message.id));
  const merged = [...shown];
  for (const message of older) {
    if (ids.has(message.id)) continue;
    ids.add(message.id);
    merged.push(message);
  }
  return merged;
}

// The top bar's message button and the inbox behind it. Every request takes a number from one
// counter and only the newest one's answer is applied, and only for the account already shown.
export function InboxButton({ onSignIn }: { onSignIn: () => void }): JSX.Element {
  const { t, dateTime } = useLanguage();
  const [inbox, setInbox] = useState<MessageInboxState>(emptyInbox);
  const [open, setOpen] = useState(false);
  const [detail, setDetail] = useState<SystemMessage | null>(null);
  const [error, setError] = useState<ShownError | null>(null);
  const [loadingOlder, setLoadingOlder] = useState(false);
  const requests = useRef(0);
  const shownAccount = useRef<string | null>(null);
  const mounted = useRef(true);
  const loading = useRef(false);
  // The request of the refresh under way. The host may take as long to fail as the refresh timer
  // takes to come round again: a second refresh beside it would make its failure stale, unseen.
  const refreshing = useRef<number | null>(null);
  const [refreshShown, setRefreshShown] = useState(false);

  const isCurrent = (request: number) => mounted.current && request === requests.current;

  // A refresh does not start while one is under way, unless `anew`: an account change, which has
  // made the one under way stale.
  const refresh = useCallback(async (anew = false) => {
    if (refreshing.current !== null && !anew) return;
    const request = ++requests.current;
    refreshing.current = request;
    setRefreshShown(true);
    try {
      const answer = await reader.translationInbox(0);
      if (!mounted.current || request !== requests.current) return;
      if (accountOf(answer) !== shownAccount.current) setDetail(null);
      shownAccount.current = accountOf(answer);
      setInbox(answer);
      setError(null);
    } catch {
      if (mounted.current && request === requests.current) {
        setError({ fallback: "消息暂时无法更新，请稍后刷新。" });
      }
    } finally {
      if (refreshing.current === request) {
        refreshing.current = null;
        if (mounted.current) setRefreshShown(false);
      }
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void refresh();
    const timer = window.setInterval(() => void refresh(), refreshEvery);
    const stopListening = onAccountChanged(() => {
      requests.current += 1;
      shownAccount.current = null;
      setInbox(emptyInbox);
      setDetail(null);
      void refresh(true);
    });
    return () => {
      mounted.current = false;
      window.clearInterval(timer);
      stopListening();
    };
  }, [refresh]);

  const openDialog = () => {
    setDetail(null);
    setOpen(true);
    void refresh();
  };

  const openMessage = async (message: SystemMessage) => {
    setDetail(message);
    if (message.read) return;
    const request = ++requests.current;
    try {
      const answer = await reader.translationReadMessage(message.id);
      if (!isCurrent(request) || accountOf(answer) !== shownAccount.current) return;
      const markRead = (each: SystemMessage) => (each.id === message.id ? { ...each, read: true } : each);
      setInbox((current) => ({
        ...current,
        unread_count: answer.unread_count,
        messages: current.messages.map(markRead),
      }));
      setDetail((current) => current && markRead(current));
      setError(null);
    } catch {
      if (isCurrent(request)) setError({ fallback: "已读状态未能保存，请稍后重新打开这条消息。" });
    }
  };

  // Older pages and marking all read share the loading flag: neither runs beside the other.
  const runLoading = async (
    action: () => Promise<MessageInboxState>,
    apply: (answer: MessageInboxState) => void,
    fallback: string,
  ) => {
    if (loading.current) return;
    const request = ++requests.current;
    loading.current = true;
    setLoadingOlder(true);
    try {
      const answer = await action();
      if (isCurrent(request) && accountOf(answer) === shownAccount.current) apply(answer);
    } catch {
      if (isCurrent(request)) setError({ fallback });
    } finally {
      loading.current = false;
      if (mounted.current) setLoadingOlder(false);
    }
  };

  const loadOlder = () => {
    const cursor = inbox.next_cursor;
    if (cursor === null || cursor === undefined) return;
    void runLoading(
      () => reader.translationInbox(cursor),
      (answer) => {
        setInbox((current) => ({ ...answer, messages: appendOlder(current.messages, answer.messages) }));
        setError(null);
      },
      "更早消息未能加载，请重试。",
    );
  };

  const markAllRead = () => {
    void runLoading(
      () => reader.translationReadMessage("all"),
      (answer) => {
        setInbox((current) => ({
          ...current,
          unread_count: answer.unread_count,
          messages: current.messages.map((each) => ({ ...each, read: true })),
        }));
        setError(null);
      },
      "全部已读未能保存，请重试。",
    );
  };

  const unread = inbox.unread_count;
  const signedIn = Boolean(inbox.account_id);

  const list = (
    <>
      <div className="inbox-toolbar">
        <span className="muted">{t("通知与服务动态")}</span>
        <button type="button" className="link-button" disabled={loadingOlder} onClick={() => void refresh()}>
          <RefreshCw size={14} className={refreshShown ? "spin" : undefined} aria-hidden />
          {t("刷新")}
        </button>
        <button type="button" className="link-button" disabled={loadingOlder || unread === 0} onClick={markAllRead}>
          <CheckCheck size={14} aria-hidden />
          {t("全部已读")}
        </button>
      </div>
      {inbox.messages.length === 0 ? (
        <div className="inbox-empty">
          <p>{t("暂无消息")}</p>
          <p className="muted">{t("新的系统通知会在这里提醒你。")}</p>
        </div>
      ) : (
        <ul className="inbox-list">
          {inbox.messages.map((message) => (
            <li key={message.id}>
              <button
                type="button"
                className={message.read ? "inbox-entry read" : "inbox-entry unread"}
                onClick={() => void openMessage(message)}
              >
                <span className="inbox-dot" aria-hidden />
                <span className="inbox-entry-words">
                  <strong>{message.title}</strong>
                  <span className="inbox-entry-body">{message.body}</span>
                  <span className="muted inbox-time">{dateTime(message.created_at, "utc")}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {inbox.next_cursor != null && (
        <button type="button" className="secondary-button inbox-older" disabled={loadingOlder} onClick={loadOlder}>
          {loadingOlder && <Loader2 size={14} className="spin" aria-hidden />}
          {t("加载更早消息")}
        </button>
      )}
    </>
  );

  const messageDetail = detail && (
    <article className="inbox-detail">
      <p className="muted inbox-kicker">{t("系统通知")}</p>
      <h3>{detail.title}</h3>
      <p className="muted inbox-time">{dateTime(detail.created_at, "utc")}</p>
      <p className="inbox-detail-body">{detail.body}</p>
    </article>
  );

  const signedOut = (
    <div className="inbox-empty">
      <p>{t("登录后查看系统消息")}</p>
      <p className="muted">{t("服务通知与个人消息会出现在这里。")}</p>
      <button
        type="button"
        className="primary-button"
        onClick={() => {
          setOpen(false);
          onSignIn();
        }}
      >
        {t("前往登录")}
      </button>
    </div>
  );

  return (
    <>
      <button
        type="button"
        className="icon-button inbox-button"
        aria-label={t("系统消息")}
        title={unread > 0 ? t("{0} 条未读消息", unread) : t("系统消息")}
        onClick={openDialog}
      >
        <Bell size={18} aria-hidden />
        {unread > 0 && (
          <span className="inbox-badge" aria-label={t("{0} 条未读", unread)}>
            {unread > 99 ? "99+" : unread}
          </span>
        )}
      </button>
      <ModalDialog open={open} label={t("系统消息")} closeOnBackdrop onClose={() => setOpen(false)} className="inbox-dialog">
        <header className="messages-header">
          {detail && (
            <button type="button" className="icon-button" aria-label={t("返回消息列表")} onClick={() => setDetail(null)}>
              <ArrowLeft size={18} aria-hidden />
            </button>
          )}
          <div className="messages-heading">
            <h2>{t(detail ? "消息详情" : "系统消息")}</h2>
            {!detail && unread > 0 && <span className="muted">{t("{0} 条未读", unread)}</span>}
          </div>
          <CloseButton label={t("关闭消息")} onClick={() => setOpen(false)} />
        </header>
        <ErrorLine error={error} />
        <div className="inbox-content">{!signedIn ? signedOut : detail ? messageDetail : list}</div>
      </ModalDialog>
    </>
  );
}
