// Tests only: task records, states and the providers the translation screens need.

import { render } from "@testing-library/react";
import type { ReactNode } from "react";

import type { Account, BookSummary, TranslationState, TranslationTask } from "../bridge/types";
import { LanguageProvider } from "../i18n/LanguageContext";
import { ToastProvider } from "../ui/toast";
import type { TranslationWork } from "./translationTasks";

export const work: TranslationWork = { id: "w1", title: "海边的卡夫卡", total: 12 };

export const account: Account = { id: "u1", email: "reader@example.com", balance: 50 };

export function task(id: number, fields: Partial<TranslationTask> = {}): TranslationTask {
  return {
    id,
    book_id: work.id,
    title: work.title,
    status: "running",
    source_language: "ja",
    target_language: "zh-Hans",
    page_count: 12,
    completed_pages: 0,
    charged_points: 0,
    error: null,
    pause_reason: null,
    mode: "live",
    can_download: false,
    ...fields,
  };
}

export function stateOf(tasks: TranslationTask[], fields: Partial<TranslationState> = {}): TranslationState {
  return { endpoint: "http://127.0.0.1:9", account, tasks, pending: false, mode: "live", ...fields };
}

export function summary(fields: Partial<BookSummary> = {}): BookSummary {
  return {
    id: work.id,
    title: work.title,
    author: "本地导入",
    format: "PDF",
    category: "书籍",
    seriesId: null,
    seriesName: "",
    cover: null,
    total: 12,
    page: 1,
    progress: 0,
    favorite: false,
    bookmarks: [],
    addedAt: "2026-01-01 00:00:00",
    size: 1,
    ...fields,
  };
}

export function renderScreen(screen: ReactNode) {
  return render(
    <LanguageProvider>
      <ToastProvider aboveReader={false}>{screen}</ToastProvider>
    </LanguageProvider>,
  );
}
