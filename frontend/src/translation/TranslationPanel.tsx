import "./translation.css";

import { Check, Loader2, RefreshCw } from "lucide-react";
import { type JSX, type ReactNode, useState } from "react";

import { SignInDialog } from "../account/SignInDialog";
import type { Account, BookSummary, TranslationState, TranslationTask } from "../bridge/types";
import { useLanguage } from "../i18n/LanguageContext";
import { AgreementDialog } from "../ui/AgreementDialog";
import {
  badgeKey,
  defaultSource,
  defaultTarget,
  historyPageSize,
  isPartial,
  languageKey,
  pageCount,
  pauseLine,
  pausedForPoints,
  sourceLanguages,
  targetLanguages,
  type TranslationWork,
  workProgress,
  workStatusKey,
} from "./translationTasks";
import { useTranslationTasks } from "./useTranslationTasks";

export type { TranslationWork } from "./translationTasks";

export interface TranslationPanelProps {
  work?: TranslationWork;
  initial?: TranslationState;
  onApplied?: (book: BookSummary) => void;
  section?: string;
}

type Tasks = ReturnType<typeof useTranslationTasks>;

// The translation service's tasks: for one work inside the reader's dialog, or the account's whole
// history on the settings tab. It polls the host while it is shown.
export function TranslationPanel({ work, initial, onApplied, section = "history" }: TranslationPanelProps): JSX.Element | null {
  const { t } = useLanguage();
  const tasks = useTranslationTasks({ work, initial, onApplied });
  const { state, error } = tasks;

  if (!state) {
    if (error) return <p className="translation-error" role="alert">{error}</p>;
    return (
      <p className="translation-connecting muted">
        <Loader2 className="spin" size={16} aria-hidden />
        {t("正在连接翻译服务…")}
      </p>
    );
  }
  if (!state.account) return <SignedOut error={error} onSignedIn={tasks.actions.signedIn} />;
  if (work) return <WorkPanel work={work} tasks={tasks} account={state.account} />;
  if (section === "history") return <History tasks={tasks} account={state.account} />;
  return null;
}

function SignedOut({ error, onSignedIn }: { error: string; onSignedIn: () => void }) {
  const { t } = useLanguage();
  const [dialog, setDialog] = useState<"login" | "register" | null>(null);
  return (
    <section className="translation-panel translation-signed-out">
      <h3>{t("登录账号")}</h3>
      <p className="muted">{t("查看积分、管理充值订单，并接收站内消息。")}</p>
      <div className="translation-buttons">
        <button type="button" className="primary-button" onClick={() => setDialog("login")}>
          {t("登录")}
        </button>
        <button type="button" className="secondary-button" onClick={() => setDialog("register")}>
          {t("没有账号，立即注册")}
        </button>
      </div>
      {error && <p className="translation-error" role="alert">{error}</p>}
      {dialog && (
        <SignInDialog
          register={dialog === "register"}
          onClose={() => setDialog(null)}
          onSignedIn={() => {
            setDialog(null);
            onSignedIn();
          }}
        />
      )}
    </section>
  );
}

// The error line and the upload notices that both views of a signed-in account share.
function Notices({ tasks, syncFailed }: { tasks: Tasks; syncFailed: boolean }) {
  const { t } = useLanguage();
  const { state, busy, error, actions } = tasks;
  return (
    <>
      {(error || syncFailed) && (
        <div className="translation-error" role="alert">
          <span>{error || t("译文同步失败，请重试。")}</span>
          {syncFailed && (
            <button type="button" className="secondary-button small" disabled={busy} onClick={actions.retrySync}>
              {t("重试同步")}
            </button>
          )}
        </div>
      )}
      {state?.uploading && (
        <p className="translation-notice">{t("正在后台上传作品，可关闭本窗口；完成后会出现在翻译进度里。")}</p>
      )}
      {state?.pending && !state.uploading && (
        <div className="translation-notice">
          <span>{t("上次提交尚待确认。")}</span>
          <button type="button" className="secondary-button small" disabled={busy} onClick={() => void actions.retry()}>
            {t("重试上次提交")}
          </button>
        </div>
      )}
    </>
  );
}

function LanguageSelect(props: {
  label: string;
  name: string;
  options: typeof sourceLanguages;
  value: string;
  locked: boolean;
  onChange: (value: string) => void;
}) {
  const { t } = useLanguage();
  return (
    <label className="translation-field">
      <span>{t(props.label)}</span>
      <select
        aria-label={t(props.name)}
        value={props.value}
        disabled={props.locked}
        onChange={(event) => props.onChange(event.target.value)}
      >
        {props.options.map((option) => (
          <option key={option.value} value={option.value}>
            {t(option.name)}
          </option>
        ))}
      </select>
    </label>
  );
}

function WorkPanel({ work, tasks, account }: { work: TranslationWork; tasks: Tasks; account: Account }) {
  const { t } = useLanguage();
  const [source, setSource] = useState(defaultSource);
  const [target, setTarget] = useState(defaultTarget);
  const [privacyOpen, setPrivacyOpen] = useState(false);
  const { busy, saved, syncFailed, actions } = tasks;
  const state = tasks.state as TranslationState;
  const progress = workProgress(state, work);
  const { current, uploading, active, paused, pagesDone, pageTotal } = progress;
  const locked = active || uploading;
  const noBalance = account.balance <= 0;

  let submitLabel: ReactNode = t("提交翻译任务");
  if (busy || uploading) {
    submitLabel = (
      <>
        <Loader2 className="spin" size={16} aria-hidden />
        {t(busy ? "校验中…" : "后台上传中")}
      </>
    );
  }

  return (
    <section className="translation-panel" aria-label={t("本书翻译")}>
      <Notices tasks={tasks} syncFailed={syncFailed !== null} />

      <div className="translation-card">
        <h3>{t("翻译这本作品")}</h3>
        <p className="translation-fine">
          {t("提交后会上传整份作品，由云端及模型服务处理，按实际处理页数扣除积分。请确认拥有必要授权。")}{" "}
          <button type="button" className="link-button" onClick={() => setPrivacyOpen(true)}>
            {t("查看数据处理说明")}
          </button>
        </p>
        <div className="translation-form">
          <LanguageSelect
            label="源语言"
            name="源语言"
            options={sourceLanguages}
            value={source}
            locked={locked}
            onChange={setSource}
          />
          <LanguageSelect
            label="译为"
            name="目标语言"
            options={targetLanguages}
            value={target}
            locked={locked}
            onChange={setTarget}
          />
          <button
            type="button"
            className="primary-button translation-submit"
            disabled={busy || state.pending || uploading || active || source === target}
            onClick={() => void actions.submit(source, target)}
          >
            {submitLabel}
          </button>
        </div>
        <p className="translation-fine muted">{t("提交前会先检查作品大小；通过后在后台上传，不会卡住此窗口。")}</p>
      </div>

      <div className="translation-card" role="group" aria-label={t("本书翻译进度")}>
        <div className="translation-progress-head">
          <strong>{t(workStatusKey(progress, saved, syncFailed))}</strong>
          <span className="muted">{t("{0} / {1} 页", pagesDone, pageTotal > 0 ? pageTotal : "—")}</span>
        </div>
        <div
          className="translation-bar"
          role="progressbar"
          aria-label={t("翻译页数进度")}
          aria-valuemin={0}
          aria-valuemax={Math.max(pageTotal, 1)}
          aria-valuenow={pagesDone}
        >
          <span style={{ width: `${Math.min(100, (pagesDone / Math.max(pageTotal, 1)) * 100)}%` }} />
        </div>
        {current && (progress.partial || paused) && (
          <div className="translation-buttons">
            {pagesDone > 0 && current.can_download && (
              <button
                type="button"
                className="secondary-button"
                disabled={busy}
                onClick={() => void actions.fetch(current)}
              >
                {t("使用已译部分")}
              </button>
            )}
            {paused && (
              <button
                type="button"
                className="primary-button"
                disabled={busy || noBalance}
                onClick={() => void actions.continueTask(current)}
              >
                {t(noBalance ? "请先充值再续译" : "继续翻译")}
              </button>
            )}
          </div>
        )}
        {paused && noBalance && <p className="translation-fine muted">{t("充值到账后可继续同一任务，只处理未完成页。")}</p>}
      </div>

      {privacyOpen && <AgreementDialog initial="privacy" onClose={() => setPrivacyOpen(false)} />}
    </section>
  );
}

function History({ tasks, account }: { tasks: Tasks; account: Account }) {
  const { t } = useLanguage();
  const [page, setPage] = useState(0);
  const { busy, actions } = tasks;
  const list = (tasks.state as TranslationState).tasks;
  const pages = pageCount(list.length);
  // The list can shrink under the page shown; the last page that exists is shown then.
  const shown = Math.max(0, Math.min(page, pages - 1));
  const rows = list.slice(shown * historyPageSize, (shown + 1) * historyPageSize);

  return (
    <section className="translation-panel" aria-label={t("翻译记录")}>
      <Notices tasks={tasks} syncFailed={false} />
      <header className="translation-history-head">
        <h3>{t("翻译记录 {0} 项", list.length)}</h3>
        <button type="button" className="link-button" disabled={busy} onClick={() => void actions.refresh()}>
          <RefreshCw size={14} aria-hidden />
          {t("刷新")}
        </button>
      </header>
      {list.length === 0 && <p className="muted">{t("还没有任务，可在作品阅读页发起翻译。")}</p>}
      <p className="translation-fine muted">{t("在作品阅读页发起翻译，完成后可直接点击页面区域查看译文。")}</p>
      {rows.length > 0 && (
        <ul className="translation-rows">
          {rows.map((task) => (
            <HistoryRow key={task.id} task={task} tasks={tasks} noBalance={account.balance <= 0} />
          ))}
        </ul>
      )}
      {list.length > historyPageSize && (
        <nav className="translation-pager">
          <span>{t("第 {0} / {1} 页", shown + 1, pages)}</span>
          <button type="button" className="secondary-button small" disabled={shown === 0} onClick={() => setPage(shown - 1)}>
            {t("上一页")}
          </button>
          <button
            type="button"
            className="secondary-button small"
            disabled={(shown + 1) * historyPageSize >= list.length}
            onClick={() => setPage(shown + 1)}
          >
            {t("下一页")}
          </button>
        </nav>
      )}
    </section>
  );
}

function HistoryRow({ task, tasks, noBalance }: { task: TranslationTask; tasks: Tasks; noBalance: boolean }) {
  const { t, errorText } = useLanguage();
  const { busy, saved, actions } = tasks;
  const pause = pauseLine(task);
  const languages = `${t(languageKey(task.source_language))} → ${t(languageKey(task.target_language))}`;
  return (
    <li className="translation-row">
      <div className="translation-row-text">
        <strong>{task.title}</strong>
        <span className="muted">
          {languages} · {t("{0} 页", task.page_count)}
        </span>
        {task.error && <span className="translation-row-error">{errorText(task.error, "操作未完成")}</span>}
        {pause && <span className="translation-row-pause">{t(pause.key, pause.reason ?? "")}</span>}
        <span className="muted">
          {t("完成 {0}/{1} · 消耗 {2} 积分", task.completed_pages, task.page_count, task.charged_points)}
        </span>
      </div>
      <div className="translation-row-side">
        <span className={`translation-badge status-${task.status}`}>{t(badgeKey(task))}</span>
        {task.status === "succeeded" &&
          (saved.has(task.id) ? (
            <span className="translation-saved">
              <Check size={14} aria-hidden />
              {t("译文已保存")}
            </span>
          ) : (
            <button
              type="button"
              className="secondary-button small"
              disabled={busy || !task.can_download}
              onClick={() => void actions.fetch(task)}
            >
              {t("取得译文")}
            </button>
          ))}
        {isPartial(task) && task.can_download && (
          <button type="button" className="secondary-button small" disabled={busy} onClick={() => void actions.fetch(task)}>
            {t("使用已译部分")}
          </button>
        )}
        {pausedForPoints(task) && (
          <button
            type="button"
            className="primary-button small"
            disabled={busy || noBalance}
            onClick={() => void actions.continueTask(task)}
          >
            {t(noBalance ? "请先充值" : "继续翻译")}
          </button>
        )}
      </div>
    </li>
  );
}
