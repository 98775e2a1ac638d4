// `reader`: the front end's one way to call the host. Each method calls the bound method of the
// same family with its arguments in order, and the defaults the screens rely on.

import { callHost, onHostEvent, shellKind } from "./host";
import { type UploadControl, type UploadFile, uploadAndImport } from "./upload";
import type {
  Account,
  AccountSessionState,
  Annotation,
  AnnotationDraft,
  BookDetail,
  BookSummary,
  ErrorLogPayload,
  ImportOptions,
  ImportResult,
  LedgerPage,
  MessageInboxState,
  OrderAnswer,
  OrderPricing,
  PaymentOrder,
  ReaderPreferences,
  RechargeTier,
  Snapshot,
  SupportInput,
  SupportTicket,
  TranslationDownload,
  TranslationState,
  UpdateInfo,
} from "./types";

// Calls whose outcome nobody waits for: logging and window buttons never fail visibly.
function fireAndForget(method: string, args: readonly unknown[] = []): void {
  if (shellKind === "none") return;
  callHost(method, args).catch(() => {});
}

export function createReader() {
  return {
    accountMe: () => callHost<AccountSessionState>("AccountMe", []),
    accountLogin: (mode: string, email: string, password: string, consent = false) =>
      callHost<{ account: Account | null }>("AccountLogin", [mode, email, password, consent]),
    accountLogout: () => callHost<{ ok: boolean }>("AccountLogout", []),
    accountChangePassword: (oldPassword: string, newPassword: string) =>
      callHost<{ ok: boolean }>("AccountChangePassword", [oldPassword, newPassword]),
    accountLedger: (cursor = 0, count = 8) => callHost<LedgerPage>("AccountLedger", [cursor, count]),
    orderPricing: () => callHost<OrderPricing | null>("OrderPricing", []),
    orders: (state = "") => callHost<PaymentOrder[]>("Orders", [state]),
    orderDetail: (orderId: string) => callHost<PaymentOrder | null>("OrderDetail", [orderId]),
    createOrder: (tier: RechargeTier, channel: string, locale = "") =>
      callHost<OrderAnswer>("CreateOrder", [tier, channel, locale]),
    orderAction: (orderId: string, action: string) => callHost<OrderAnswer>("OrderAction", [orderId, action]),
    translationInbox: (cursor = 0) => callHost<MessageInboxState>("TranslationInbox", [cursor]),
    // One message by its number, or every message.
    translationReadMessage: (which: number | "all") => callHost<MessageInboxState>("TranslationReadMessage", [which]),
    translationStatus: () => callHost<TranslationState>("TranslationStatus", []),
    supportTickets: () => callHost<SupportTicket[]>("SupportTickets", []),
    supportAsk: (input: SupportInput) => callHost<SupportTicket>("SupportAsk", [input]),
    translationSubmit: (workId: string, sourceLanguage: string, targetLanguage: string) =>
      callHost<TranslationState>("TranslationSubmit", [workId, sourceLanguage, targetLanguage]),
    translationRetry: () => callHost<TranslationState>("TranslationRetry", []),
    translationDownload: (taskId: number) => callHost<TranslationDownload>("TranslationDownload", [taskId]),
    translationContinue: (taskId: number) => callHost<TranslationState>("TranslationContinue", [taskId]),
    checkUpdate: () => callHost<UpdateInfo>("CheckUpdate", []),
    openUpdateDownload: () => callHost<void>("OpenUpdateDownload", []),
    library: () => callHost<Snapshot>("Library", []),
    detail: (workId: string) => callHost<BookDetail>("Detail", [workId]),
    update: (workId: string, changes: Record<string, unknown> = {}) =>
      callHost<BookSummary>("Update", [workId, changes]),
    remove: (workId: string) => callHost<Snapshot>("Remove", [workId]),
    addSeries: (category: string, name: string) => callHost<Snapshot>("AddSeries", [category, name]),
    renameSeries: (seriesId: string, name: string) => callHost<Snapshot>("RenameSeries", [seriesId, name]),
    removeSeries: (seriesId: string) => callHost<Snapshot>("RemoveSeries", [seriesId]),
    settings: (changes: Record<string, unknown> = {}) => callHost<Snapshot>("Settings", [changes]),
    saveCover: (workId: string, dataUrl: string) => callHost<BookSummary>("SaveCover", [workId, dataUrl]),
    readerPreferences: (workId: string) => callHost<ReaderPreferences>("ReaderPreferences", [workId]),
    setReaderPreferences: (workId: string, changes: Partial<ReaderPreferences>) =>
      callHost<ReaderPreferences>("SetReaderPreferences", [workId, changes]),
    annotations: (workId: string) => callHost<Annotation[]>("Annotations", [workId]),
    // Adds the record, or replaces the one with its id; the stored record back.
    saveAnnotation: (workId: string, record: AnnotationDraft) =>
      callHost<Annotation>("SaveAnnotation", [workId, record]),
    removeAnnotation: (workId: string, annotationId: string) =>
      callHost<void>("RemoveAnnotation", [workId, annotationId]),
    // The work's highlights and notes as Markdown.
    exportAnnotations: (workId: string) => callHost<string>("ExportAnnotations", [workId]),
    // Desktop window: the same text written where the user chooses; the path, or null when cancelled.
    saveAnnotationsFile: (workId: string, locale = "zh-CN") =>
      callHost<string | null>("SaveAnnotationsFile", [workId, locale]),
    importFiles: (options: ImportOptions = {}, locale = "zh-CN") =>
      callHost<ImportResult | null>("ImportFiles", [options, locale]),
    importFolder: (options: ImportOptions = {}, locale = "zh-CN") =>
      callHost<ImportResult | null>("ImportFolder", [options, locale]),
    // Files dropped on the desktop window, with the paths the shell reported.
    importDroppedPaths: (paths: readonly string[], options: ImportOptions = {}) =>
      callHost<ImportResult | null>("ImportDroppedPaths", [paths, options]),
    // Files dropped on the page itself: only the desktop knows their paths.
    importDropped: (files: readonly File[], options: ImportOptions = {}) => {
      const paths = files.map((file) => (file as File & { path?: unknown }).path);
      if (paths.some((path) => typeof path !== "string" || path === "")) {
        return Promise.reject(new Error("请直接从系统文件管理器拖入文件。"));
      }
      return callHost<ImportResult | null>("ImportDroppedPaths", [paths, options]);
    },
    // Browser mode: files chosen or dropped in the page, uploaded and then imported by the host.
    importUploaded: (files: readonly UploadFile[], options: ImportOptions = {}, control: UploadControl = {}) =>
      uploadAndImport(files, options, control),
    openStorage: () => callHost<string>("OpenStorage", []),
    openLogs: () => callHost<string>("OpenLogs", []),
    logError: (record: ErrorLogPayload) => fireAndForget("LogError", [record]),
    openMailto: (address: string) => callHost<void>("OpenMailto", [address]),
    fullscreen: (on: boolean | null = null) => callHost<boolean>("Fullscreen", [on]),
    fullscreenState: () => callHost<boolean>("FullscreenState", []),
    onFullscreenChange: (listener: (on: boolean) => void) =>
      onHostEvent("window:fullscreen:changed", (on) => listener(on === true)),
    minimize: () => fireAndForget("Minimize"),
    maximize: () => fireAndForget("Maximize"),
    close: () => fireAndForget("Close"),
  };
}

export type Reader = ReturnType<typeof createReader>;

// Installed once on the page's global object; an existing one is kept.
function installReader(): Reader {
  const holder = window as unknown as { reader?: Reader };
  holder.reader ??= createReader();
  return holder.reader;
}

export const reader: Reader = installReader();
