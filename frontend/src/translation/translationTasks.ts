import type { BookSummary, TranslationState, TranslationTask } from "../bridge/types";

export interface TranslationWork {
  id: string;
  title: string;
  total: number;
}

export interface LanguageOption {
  value: string;
  name: string;
}

export const sourceLanguages: readonly LanguageOption[] = [
  { value: "ja", name: "日语" },
  { value: "en", name: "英语" },
  { value: "zh", name: "中文" },
  { value: "zh-Hans", name: "简体中文" },
  { value: "zh-Hant", name: "繁体中文" },
];

export const targetLanguages: readonly LanguageOption[] = [
  { value: "zh-Hans", name: "简体中文" },
  { value: "zh-Hant", name: "繁体中文" },
  { value: "en", name: "英语" },
  { value: "ja", name: "日语" },
];

export const defaultSource = "ja";
export const defaultTarget = "zh-Hans";

export const historyPageSize = 8;

const statusTexts: Record<string, string> = {
  queued: "排队中",
  running: "翻译中",
  succeeded: "已完成",
  failed: "未完成",
};

const pointsPause = "INSUFFICIENT_POINTS";

// The dictionary key naming a language code, or the code itself when the program does not offer it.
export function languageKey(code: string): string {
  return sourceLanguages.find((each) => each.value === code)?.name ?? code;
}

// The dictionary key of a task status; a status the program does not know is shown as it came.
export function statusKey(status: string): string {
  return statusTexts[status] ?? status;
}

export function pausedForPoints(task: TranslationTask | undefined): boolean {
  return task?.pause_reason === pointsPause;
}

export function isPartial(task: TranslationTask | undefined): boolean {
  return !!task && task.completed_pages > 0 && task.status !== "succeeded";
}

export function isActive(task: TranslationTask | undefined): boolean {
  return task?.status === "queued" || task?.status === "running";
}

export function tasksFor(state: TranslationState, work: TranslationWork | undefined): TranslationTask[] {
  return work ? state.tasks.filter((task) => task.book_id === work.id) : state.tasks;
}

// What the work panel shows and allows, from the held state.
export interface WorkProgress {
  current: TranslationTask | undefined;
  uploading: boolean;
  active: boolean;
  paused: boolean;
  partial: boolean;
  pagesDone: number;
  pageTotal: number;
}

export function workProgress(state: TranslationState, work: TranslationWork): WorkProgress {
  const tasks = tasksFor(state, work);
  const current = tasks[0];
  return {
    current,
    uploading: !!state.uploading || (state.pending && tasks.length === 0),
    active: isActive(current),
    paused: pausedForPoints(current),
    partial: isPartial(current),
    pagesDone: current?.completed_pages || 0,
    pageTotal: current?.page_count || work.total || 0,
  };
}

// Finished tasks whose translation was brought into the library in this page's life, by work and
// task. The host offers a task for download for good, so without this record every opening of the
// reader's dialog would fetch the same translation again, and close the dialog with it.
const fetchedTranslations = new Set<string>();

const fetchedKey = (task: TranslationTask) => `${task.book_id}\n${task.id}`;

// Records a fetched translation; only a finished task's is complete.
export function rememberFetched(task: TranslationTask): void {
  if (task.status === "succeeded") fetchedTranslations.add(fetchedKey(task));
}

// Whether a finished task still waits for its translation to be brought into the library.
export function awaitsFetch(task: TranslationTask | undefined, saved: ReadonlyMap<number, BookSummary>): boolean {
  return (
    !!task &&
    task.status === "succeeded" &&
    task.can_download &&
    !saved.has(task.id) &&
    !fetchedTranslations.has(fetchedKey(task))
  );
}

// The dictionary key of the work panel's status line: the first case that applies.
export function workStatusKey(
  progress: WorkProgress,
  saved: ReadonlyMap<number, BookSummary>,
  syncFailed: number | null,
): string {
  const { current } = progress;
  if (progress.uploading) return "正在上传…";
  if (!current) return "未开始";
  if (awaitsFetch(current, saved)) return syncFailed === current.id ? "译文同步失败" : "同步译文中";
  if (progress.paused) return progress.pagesDone > 0 ? "部分完成 · 积分不足" : "积分不足";
  if (progress.partial) return "部分完成";
  return statusKey(current.status);
}

// The history's line about why a task waits, as a dictionary key and its argument; none without a pause.
export function pauseLine(task: TranslationTask): { key: string; reason?: string } | null {
  if (!task.pause_reason) return null;
  if (task.pause_reason === pointsPause) {
    return { key: task.completed_pages > 0 ? "部分完成，积分不足；充值后可续译" : "积分不足，充值后可续译" };
  }
  return { key: "等待处理：{0}", reason: task.pause_reason };
}

export function badgeKey(task: TranslationTask): string {
  return pausedForPoints(task) && task.completed_pages > 0 ? "部分完成" : statusKey(task.status);
}

export function pageCount(tasks: number): number {
  return Math.ceil(tasks / historyPageSize);
}
