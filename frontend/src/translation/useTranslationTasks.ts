import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { useAccountAnnouncement } from "../account/accountChanged";
import { reader } from "../bridge/reader";
import type { BookSummary, TranslationState, TranslationTask } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { useNotify } from "../ui/toast";
import {
  awaitsFetch,
  isPartial,
  pausedForPoints,
  rememberFetched,
  type TranslationWork,
  workProgress,
} from "./translationTasks";

export const pollInterval = 2500;
// The longest wait between polls while the service keeps failing.
const longestPollInterval = 30_000;

// The wait before the next poll: doubled after each failed one, up to the longest.
function pollDelay(failures: number): number {
  return Math.min(pollInterval * 2 ** failures, longestPollInterval);
}

export interface TranslationTasksOptions {
  work?: TranslationWork;
  initial?: TranslationState;
  onApplied?: (book: BookSummary) => void;
}

// The held task state of one panel, its polling and its actions. One action runs at a time; every
// action moves a counter, and a poll or start answer that began before the latest action is dropped.
export function useTranslationTasks({ work, initial, onApplied }: TranslationTasksOptions) {
  const { t, errorText } = useLanguage();
  const notify = useNotify();
  const [state, setState] = useState<TranslationState | null>(initial ?? null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [syncFailed, setSyncFailed] = useState<number | null>(null);
  const [saved, setSaved] = useState<ReadonlyMap<number, BookSummary>>(() => new Map());

  const alive = useRef(false);
  const running = useRef(false);
  const counter = useRef(0);
  // Polls in a row that failed or brought an error; any state without one starts the count again.
  const failedPolls = useRef(0);
  const held = useRef(state);
  const latest = useRef({ t, errorText, notify, onApplied });
  useLayoutEffect(() => {
    latest.current = { t, errorText, notify, onApplied };
  });

  // The helpers below touch only refs and state setters, so a closure kept from an earlier render
  // (the poll timer, the automatic fetch) behaves exactly like a fresh one.
  const failureText = (failure: unknown) => latest.current.errorText(failure, "操作未完成");

  // A state that arrives replaces the held one; its own error is shown unless the caller already
  // shows a better one.
  const take = (next: TranslationState, showError = true) => {
    if (!alive.current) return;
    if (!next.error) failedPolls.current = 0;
    held.current = next;
    setState(next);
    if (showError) setError(next.error ? failureText(next.error) : "");
  };

  // Asks the host for the state unless an action starts before it answers. Resolves to whether the
  // poll failed or brought an error, or to nothing when its answer was dropped.
  const refreshUnlessOvertaken = () => {
    const started = counter.current;
    return reader.translationStatus().then(
      (next) => {
        if (counter.current !== started) return undefined;
        take(next);
        return !!next.error;
      },
      (failure: unknown) => {
        if (!alive.current || counter.current !== started) return undefined;
        setError(failureText(failure));
        return true;
      },
    );
  };

  const run = async (action: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    counter.current += 1;
    setBusy(true);
    setError("");
    try {
      await action();
    } catch (failure) {
      if (alive.current) {
        setError(failureText(failure));
        try {
          take(await reader.translationStatus(), false);
        } catch {
          // The action's own failure text stays on screen.
        }
      }
    } finally {
      running.current = false;
      if (alive.current) setBusy(false);
    }
  };

  // Once per panel: a later initial state does not replace what the panel has learnt since.
  useEffect(() => {
    alive.current = true;
    if (!initial) void refreshUnlessOvertaken();
    return () => {
      alive.current = false;
    };
  }, []);

  const hasAccount = !!state?.account;
  const accountId = state?.account?.id ?? null;
  // A failed poll is no sign-out: polling goes on for the account, waiting longer after each
  // failure, so that the panel recovers by itself once the service answers again.
  useEffect(() => {
    if (!hasAccount) return;
    let stopped = false;
    let timer = 0;
    const schedule = () => {
      timer = window.setTimeout(poll, pollDelay(failedPolls.current));
    };
    const poll = () => {
      if (running.current) return schedule();
      void refreshUnlessOvertaken().then((failed) => {
        if (failed) failedPolls.current += 1;
        if (!stopped) schedule();
      });
    };
    schedule();
    return () => {
      stopped = true;
      window.clearTimeout(timer);
    };
  }, [hasAccount, accountId]);

  useAccountAnnouncement(state ? accountId : undefined);

  const fetchTask = (task: TranslationTask, automatic: boolean) =>
    run(async () => {
      let result;
      try {
        result = await reader.translationDownload(task.id);
      } catch (failure) {
        if (automatic) setSyncFailed(task.id);
        throw failure;
      }
      rememberFetched(task);
      if (!alive.current) return;
      latest.current.onApplied?.(result.book);
      take(result.state);
      setSaved((current) => new Map(current).set(task.id, result.book));
      if (automatic) return;
      const { notify: show, t: text } = latest.current;
      show(text(isPartial(task) || pausedForPoints(task) ? "已保存已完成页的译文" : "译文已保存到本机"));
    });

  const current = state && work ? workProgress(state, work).current : undefined;
  const fetchNow = !!work && !busy && awaitsFetch(current, saved) && syncFailed !== current?.id;
  // The automatic fetch is itself an action, so it waits until no other action runs.
  useEffect(() => {
    if (fetchNow && current) void fetchTask(current, true);
  }, [fetchNow, current?.id]);

  const actions = {
    submit: (source: string, target: string) =>
      run(async () => {
        if (!work) return;
        const previous = held.current;
        const next = await reader.translationSubmit(work.id, source, target);
        take({
          ...next,
          account: next.account ?? previous?.account ?? null,
          tasks: next.tasks.length > 0 ? next.tasks : (previous?.tasks ?? []),
          uploading: next.uploading ?? true,
          pending: true,
        });
        latest.current.notify(latest.current.t("已开始后台上传，可关闭窗口"));
      }),
    retry: () =>
      run(async () => {
        take(await reader.translationRetry());
        latest.current.notify(latest.current.t("提交已确认"));
      }),
    fetch: (task: TranslationTask) => fetchTask(task, false),
    continueTask: (task: TranslationTask) =>
      run(async () => {
        take(await reader.translationContinue(task.id));
        latest.current.notify(latest.current.t("已请求继续翻译剩余页"));
      }),
    refresh: () =>
      run(async () => {
        take(await reader.translationStatus());
      }),
    signedIn: () => {
      setSaved(new Map());
      void run(async () => {
        take(await reader.translationStatus());
      });
    },
    retrySync: () => setSyncFailed(null),
  };

  return { state, busy, error, syncFailed, saved, actions };
}
