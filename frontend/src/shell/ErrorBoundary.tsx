import { Component, type ErrorInfo, type ReactNode } from "react";

import { reader } from "../bridge/reader";
import { readStorage, storageKeys } from "../lib/storage";

type ScreenLanguage = "zh" | "en" | "ja";

const texts: Record<ScreenLanguage, Record<"title" | "description" | "reload" | "logs" | "details", string>> = {
  zh: {
    title: "页面渲染遇到异常",
    description: "错误信息已记录到本地日志。你可以重新加载界面，或打开日志目录用于排查与反馈。",
    reload: "重新加载",
    logs: "打开日志目录",
    details: "错误详情",
  },
  en: {
    title: "Something went wrong",
    description:
      "Error details have been saved to the local log. Reload to continue or open the log folder for troubleshooting.",
    reload: "Reload",
    logs: "Open log folder",
    details: "Error details",
  },
  ja: {
    title: "画面の表示中に問題が発生しました",
    description:
      "エラーの詳細はローカルログに保存されました。再読み込みして続行するか、ログフォルダーを確認してください。",
    reload: "再読み込み",
    logs: "ログフォルダーを開く",
    details: "エラー詳細",
  },
};

// The error screen cannot rely on the language context: it may be what failed.
function screenLanguage(): ScreenLanguage {
  const chosen = readStorage(storageKeys.interfaceLocale) ?? navigator.language ?? "zh-CN";
  if (chosen.startsWith("ja")) return "ja";
  if (chosen.startsWith("en")) return "en";
  return "zh";
}

interface State {
  error: Error | null;
  componentStack: string;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, componentStack: "" };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const failure = error instanceof Error ? error : new Error(String(error));
    const componentStack = info.componentStack ?? "";
    this.setState({ componentStack });
    reader.logError({
      source: "react-error-boundary",
      name: failure.name,
      message: failure.message,
      stack: failure.stack ?? "",
      componentStack,
    });
  }

  render() {
    const { error, componentStack } = this.state;
    if (!error) return this.props.children;
    const text = texts[screenLanguage()];
    return (
      <div className="error-screen" role="alert">
        <div className="error-card">
          <h1>{text.title}</h1>
          <p>{text.description}</p>
          <div className="error-actions">
            <button type="button" className="primary-button" onClick={() => window.location.reload()}>
              {text.reload}
            </button>
            {typeof reader.openLogs === "function" && (
              <button type="button" className="secondary-button" onClick={() => void reader.openLogs().catch(() => {})}>
                {text.logs}
              </button>
            )}
          </div>
          <details>
            <summary>{text.details}</summary>
            <pre>{`${error.name}: ${error.message}\n${error.stack ?? ""}\n${componentStack}`}</pre>
          </details>
        </div>
      </div>
    );
  }
}

// Errors outside any screen's drawing: uncaught errors and unhandled promise rejections.
export function installGlobalErrorHooks(): void {
  window.addEventListener("error", (event) => {
    const error = event.error instanceof Error ? event.error : undefined;
    reader.logError({
      source: "window-error",
      name: error?.name ?? "",
      message: error?.message || event.message || "Unhandled window error",
      stack: error?.stack ?? "",
    });
  });
  window.addEventListener("unhandledrejection", (event) => {
    const reason: unknown = event.reason;
    const error = reason instanceof Error ? reason : undefined;
    const text = error ? error.message : reason === undefined || reason === null ? "" : String(reason);
    reader.logError({
      source: "window-unhandled-rejection",
      name: error?.name ?? "",
      message: text || "Unhandled promise rejection",
      stack: error?.stack ?? "",
    });
  });
}
