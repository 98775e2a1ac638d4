import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, type MockInstance, vi } from "vitest";

import { reader } from "../bridge/reader";
import { ErrorBoundary } from "./ErrorBoundary";

function Broken(): never {
  throw new TypeError("cover missing");
}

let logError: MockInstance<typeof reader.logError>;

beforeEach(() => {
  localStorage.clear();
  logError = vi.spyOn(reader, "logError").mockImplementation(() => {});
  // React reports the caught error on the console; that is expected here.
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
});

function renderBroken() {
  render(
    <ErrorBoundary>
      <main>
        <Broken />
      </main>
    </ErrorBoundary>,
  );
}

describe("ErrorBoundary", () => {
  it("shows the error screen in Japanese and logs the failure once", () => {
    localStorage.setItem("vellora.interfaceLocale", "ja");
    renderBroken();
    expect(screen.getByRole("heading").textContent).toBe("画面の表示中に問題が発生しました");
    expect(screen.getByRole("button", { name: "再読み込み" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "ログフォルダーを開く" })).toBeTruthy();
    expect(screen.getByText("エラー詳細")).toBeTruthy();
    expect(document.querySelector("pre")?.textContent).toMatch(/^TypeError: cover missing\n/);

    expect(logError).toHaveBeenCalledTimes(1);
    const [record] = logError.mock.calls[0]!;
    expect(record).toMatchObject({ source: "react-error-boundary", name: "TypeError", message: "cover missing" });
    expect(record.stack).toContain("cover missing");
    expect(record.componentStack).toContain("Broken");
  });

  it.each([
    ["en", "en-US", "Something went wrong"],
    ["zh-TW", "en-US", "页面渲染遇到异常"],
    ["zh-CN", "ja-JP", "页面渲染遇到异常"],
    [null, "en-GB", "Something went wrong"],
    [null, "ja", "画面の表示中に問題が発生しました"],
    [null, "fr-FR", "页面渲染遇到异常"],
  ])("with stored %j and system %j is titled %j", (stored, system, title) => {
    if (stored) localStorage.setItem("vellora.interfaceLocale", stored);
    vi.spyOn(navigator, "language", "get").mockReturnValue(system);
    renderBroken();
    expect(screen.getByRole("heading").textContent).toBe(title);
  });

  it("draws its children when nothing fails", () => {
    render(
      <ErrorBoundary>
        <p>书库</p>
      </ErrorBoundary>,
    );
    expect(screen.getByText("书库")).toBeTruthy();
    expect(logError).not.toHaveBeenCalled();
  });
});
