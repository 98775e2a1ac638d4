import { act, cleanup, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { reader } from "../bridge/reader";
import type { ImportResult } from "../bridge/types";
import { importButton, importResult, renderImporter } from "./importTesting";
import { type ImportDestination, importOptions } from "./importWorks";

// The desktop window's procedure: its dialogs and drops give the host paths (browser mode's
// uploads are tested in uploadImport.test.tsx).
vi.mock("../bridge/host", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/host")>()),
  shellKind: "desktop",
}));

describe("importOptions", () => {
  it.each([
    ["全部", "auto", {}],
    ["auto", "auto", {}],
    ["全部", "s1", {}],
    ["auto", "none", {}],
    ["漫画", "auto", { category: "漫画" }],
    ["漫画", "全部", { category: "漫画" }],
    ["漫画", "none", { category: "漫画", seriesId: null }],
    ["漫画", "未分系列", { category: "漫画", seriesId: null }],
    ["杂志", "series-42", { category: "杂志", seriesId: "series-42" }],
    ["旅行", "auto", { category: "旅行" }],
  ])("category %j with series %j gives %j", (category, series, expected) => {
    expect(importOptions({ category, series })).toStrictEqual(expected);
  });
});

const anywhere: ImportDestination = { category: "全部", series: "auto" };

async function clickImport() {
  await act(async () => importButton().click());
}

const toast = () => screen.queryByRole("status")?.querySelector("span")?.textContent ?? null;

function storeLocale(locale: string) {
  localStorage.setItem("vellora.interfaceLocale", locale);
  localStorage.setItem("vellora.languageOnboardingDone", "1");
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("useImportProcedure", () => {
  it.each([
    ["zh-CN", importResult(2, 1, []), "已导入 2 本作品，跳过 1 个重复或不支持的文件"],
    ["zh-CN", importResult(5, 0, []), "已导入 5 本作品"],
    ["zh-CN", importResult(0, 0, ["a.pdf：文件损坏", "b.pdf：无法读取"]), "已导入 0 本作品。2 项未完成：a.pdf：文件损坏"],
    ["zh-CN", importResult(1200, 3, ["x"]), "已导入 1,200 本作品，跳过 3 个重复或不支持的文件。1 项未完成：x"],
    ["en", importResult(2, 1, []), "Imported items: 2 · Duplicate or unsupported files skipped: 1"],
    ["ja", importResult(2, 0, ["x"]), "2 件の作品を取り込みました。1 件を取り込めませんでした：x"],
  ])("in %s reports %j as %j", async (locale, answer, expected) => {
    storeLocale(locale);
    const importFiles = vi.spyOn(reader, "importFiles").mockResolvedValue(answer);
    const onImported = renderImporter({ mode: "files", destination: { category: "漫画", series: "none" } });
    await clickImport();
    expect(importFiles).toHaveBeenCalledWith({ category: "漫画", seriesId: null }, locale);
    expect(onImported).toHaveBeenCalledWith(answer, { category: "漫画", series: "none" });
    expect(toast()).toBe(expected);
  });

  it("ends quietly when the dialog was cancelled", async () => {
    vi.spyOn(reader, "importFolder").mockResolvedValue(null);
    const onImported = renderImporter({ mode: "folder", destination: anywhere });
    await clickImport();
    expect(onImported).not.toHaveBeenCalled();
    expect(toast()).toBeNull();
    expect(importButton().textContent).toBe("import");
  });

  it.each([
    ["zh-CN", new Error(""), "导入失败，请检查文件。"],
    ["zh-CN", new Error("Error invoking remote method 'ImportFiles': Error: 暂不支持这种文件格式。"), "暂不支持这种文件格式。"],
    ["en", new Error("拖入的文件路径无效。"), "A dropped file path is invalid."],
  ])("in %s shows the failure %o as a toast", async (locale, failure, expected) => {
    storeLocale(locale);
    vi.spyOn(reader, "importFiles").mockRejectedValue(failure);
    renderImporter({ mode: "files", destination: anywhere });
    await clickImport();
    expect(toast()).toBe(expected);
    expect(importButton().textContent).toBe("import");
  });

  it("asks for files from the file manager when a dropped file has no path", async () => {
    const dropped = async () => [{ file: new File(["x"], "a.pdf"), path: "a.pdf" }];
    renderImporter({ mode: "drop", destination: anywhere, dropped });
    await clickImport();
    expect(toast()).toBe("请直接从系统文件管理器拖入文件。");
  });

  it("starts nothing while an import is running", async () => {
    let finish: (answer: ImportResult) => void = () => {};
    const importFiles = vi
      .spyOn(reader, "importFiles")
      .mockImplementation(() => new Promise<ImportResult>((resolve) => (finish = resolve)));
    renderImporter({ mode: "files", destination: anywhere });
    await clickImport();
    expect(importButton().textContent).toBe("importing");
    await clickImport();
    expect(importFiles).toHaveBeenCalledTimes(1);
    await act(async () => finish(importResult(1, 0, [])));
    expect(toast()).toBe("已导入 1 本作品");
    await clickImport();
    expect(importFiles).toHaveBeenCalledTimes(2);
  });
});
