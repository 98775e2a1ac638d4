// The import procedure in browser mode (the page's own origin is http: here): what the pickers and
// drops give is uploaded, and the outcome is told as the desktop's import is.
import { act, cleanup, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { reader } from "../bridge/reader";
import { UploadCancelled, type UploadFile, UploadTooLarge } from "../bridge/upload";
import { pickFiles } from "../lib/chooseFiles";
import { importButton, importResult, renderImporter } from "./importTesting";

vi.mock("../lib/chooseFiles", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../lib/chooseFiles")>()),
  pickFiles: vi.fn(),
}));

const chosen: UploadFile[] = [
  { file: new File(["%PDF"], "a.pdf"), path: "a.pdf" },
  { file: new File(["png"], "1.png"), path: "Photos/1.png" },
];

const toast = () => screen.queryByRole("status")?.querySelector("span")?.textContent ?? null;

function storeLocale(locale: string) {
  localStorage.setItem("vellora.interfaceLocale", locale);
  localStorage.setItem("vellora.languageOnboardingDone", "1");
}

beforeEach(() => {
  localStorage.clear();
  vi.mocked(pickFiles).mockReset();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("importing by upload", () => {
  it.each([
    ["files", "files"],
    ["folder", "folder"],
  ] as const)("in mode %s uploads what the %s picker gave, with the dialog's destination", async (mode, picker) => {
    vi.mocked(pickFiles).mockResolvedValue(chosen);
    const upload = vi.spyOn(reader, "importUploaded").mockResolvedValue({ result: importResult(2), refused: [] });
    const importFiles = vi.spyOn(reader, "importFiles");
    const onImported = renderImporter({ mode, destination: { category: "漫画", series: "s1" } });
    await act(async () => importButton().click());
    expect(pickFiles).toHaveBeenCalledWith(picker);
    expect(upload).toHaveBeenCalledWith(chosen, { category: "漫画", seriesId: "s1" }, expect.anything());
    expect(importFiles).not.toHaveBeenCalled();
    expect(onImported).toHaveBeenCalledWith(importResult(2), { category: "漫画", series: "s1" });
    expect(toast()).toBe("已导入 2 本作品");
  });

  it("uploads a drop's files and folders once they are read", async () => {
    const upload = vi.spyOn(reader, "importUploaded").mockResolvedValue({ result: importResult(1), refused: [] });
    renderImporter({ mode: "drop", destination: { category: "全部", series: "全部" }, dropped: async () => chosen });
    await act(async () => importButton().click());
    expect(pickFiles).not.toHaveBeenCalled();
    expect(upload).toHaveBeenCalledWith(chosen, {}, expect.anything());
  });

  it("ends quietly when the picker was closed without a choice", async () => {
    vi.mocked(pickFiles).mockResolvedValue(null);
    const upload = vi.spyOn(reader, "importUploaded");
    const onImported = renderImporter({ mode: "files", destination: { category: "auto", series: "auto" } });
    await act(async () => importButton().click());
    expect(upload).not.toHaveBeenCalled();
    expect(onImported).not.toHaveBeenCalled();
    expect(toast()).toBeNull();
    expect(importButton().textContent).toBe("import");
  });

  it.each([
    ["zh-CN", "已导入 1 本作品。3 项未完成：../x.pdf：文件名无效。"],
    ["en", "Imported items: 1 · Failed: 3. ../x.pdf：The file name is invalid."],
    ["ja", "1 件の作品を取り込みました。3 件を取り込めませんでした：../x.pdf：ファイル名が無効です。"],
  ])("in %s counts the files the host would not take among the unfinished", async (locale, expected) => {
    storeLocale(locale);
    vi.mocked(pickFiles).mockResolvedValue(chosen);
    vi.spyOn(reader, "importUploaded").mockResolvedValue({
      result: importResult(1, 0, ["Photos：目录层级过深"]),
      refused: [
        { path: "../x.pdf", reason: "文件名无效。" },
        { path: "big.pdf", reason: "单个文件不能超过 {0}。", limit: 4 * 2 ** 30 },
      ],
    });
    renderImporter({ mode: "files", destination: { category: "auto", series: "auto" } });
    await act(async () => importButton().click());
    expect(toast()).toBe(expected);
  });

  it("shows the upload's progress and stops it on cancel", async () => {
    storeLocale("en");
    vi.mocked(pickFiles).mockResolvedValue(chosen);
    vi.spyOn(reader, "importUploaded").mockImplementation(
      (_files, _options, { onProgress, signal } = {}) =>
        new Promise((_resolve, reject) => {
          onProgress?.({ sent: 1536, total: 3 << 20, current: "Photos/1.png", done: 1, count: 2 });
          signal?.addEventListener("abort", () => reject(new UploadCancelled()));
        }),
    );
    renderImporter({ mode: "folder", destination: { category: "auto", series: "auto" } });
    await act(async () => importButton().click());
    expect(screen.getByText("Uploading 2 KB of 3 MB")).toBeTruthy();
    expect(screen.getByText("1 of 2 files")).toBeTruthy();
    expect(screen.getByText("Photos/1.png")).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "Upload progress" })).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "Cancel upload" }).click());
    expect(toast()).toBe("Upload canceled.");
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(importButton().textContent).toBe("import");
  });

  it.each([
    ["zh-CN", new UploadTooLarge(70 * 2 ** 30, 64 * 2 ** 30), "所选文件共 70 GB，超过单次上传 64 GB 的上限。"],
    ["en", new Error("上传已失效，请重新选择文件。"), "The upload has expired. Please choose the files again."],
    ["ja", new Error("上传中断，请检查连接后重试。"), "アップロードが中断されました。接続を確認して、もう一度お試しください。"],
  ])("in %s tells a failed upload %o", async (locale, failure, expected) => {
    storeLocale(locale);
    vi.mocked(pickFiles).mockResolvedValue(chosen);
    vi.spyOn(reader, "importUploaded").mockRejectedValue(failure);
    renderImporter({ mode: "files", destination: { category: "auto", series: "auto" } });
    await act(async () => importButton().click());
    expect(toast()).toBe(expected);
  });
});
