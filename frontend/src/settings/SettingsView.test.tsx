import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import type { BookSummary, Snapshot, UpdateInfo } from "../bridge/types";
import { LanguageProvider } from "../i18n/LanguageContext";
import { type LibraryActions, LibraryContext, type LibraryFilters, startFilters } from "../lib/libraryContext";
import { ToastProvider, useActionRunner } from "../ui/toast";
import { SettingsView } from "./SettingsView";
import { stubModalDialogs } from "../ui/modalTesting";

const { host } = vi.hoisted(() => ({
  host: {
    settings: vi.fn(),
    openStorage: vi.fn(),
    openUpdateDownload: vi.fn(),
    accountMe: vi.fn(),
    translationStatus: vi.fn(),
  },
}));
vi.mock("../bridge/reader", () => ({ reader: host }));

stubModalDialogs();
// jsdom has no scrolling.
const { scrollTo } = Element.prototype;
beforeAll(() => {
  Element.prototype.scrollTo = () => {};
});
afterAll(() => {
  Element.prototype.scrollTo = scrollTo;
});

function book(id: string, extra: Partial<BookSummary> = {}): BookSummary {
  return {
    id,
    title: id,
    author: "本地导入",
    format: "EPUB",
    category: "书籍",
    seriesId: null,
    seriesName: "",
    cover: null,
    total: 10,
    page: 0,
    progress: 0,
    favorite: false,
    bookmarks: [],
    addedAt: "2026-01-01T00:00:00Z",
    size: 1,
    ...extra,
  };
}

function library(settings: Snapshot["settings"]): Snapshot {
  return {
    books: [
      book("a", { favorite: true, lastRead: "2026-02-01T00:00:00Z" }),
      book("b", { lastRead: "2026-02-02T00:00:00Z" }),
      book("c"),
    ],
    categories: ["杂志", "漫画", "书籍"],
    series: [],
    settings,
    storagePath: "/home/reader/.vellora",
  };
}

// The shell's part: it holds the snapshot, replaces it with what the host returns, and runs
// actions through the real runner so failures become toasts.
function Shell({ start, update, applied }: { start: Snapshot; update: UpdateInfo | null; applied: () => void }) {
  const [snapshot, setSnapshot] = useState(start);
  const [filters, setAllFilters] = useState<LibraryFilters>({ ...startFilters, view: "settings" });
  const run = useActionRunner();
  const actions = {
    run,
    applySnapshot: (next: Snapshot) => {
      applied();
      setSnapshot(next);
    },
    setFilters: (changes: Partial<LibraryFilters>) => setAllFilters((current) => ({ ...current, ...changes })),
  } as unknown as LibraryActions;
  return (
    <LibraryContext.Provider value={{ snapshot, filters, update, actions }}>
      <SettingsView />
    </LibraryContext.Provider>
  );
}

function renderSettings({
  settings = { theme: "paper", fontSize: 16 },
  update = null,
}: { settings?: Snapshot["settings"]; update?: UpdateInfo | null } = {}) {
  const applied = vi.fn();
  render(
    <LanguageProvider>
      <ToastProvider aboveReader={false}>
        <Shell start={library(settings)} update={update} applied={applied} />
      </ToastProvider>
    </LanguageProvider>,
  );
  return applied;
}

const section = (name: string) => screen.getByRole("region", { name });
const toast = () => document.querySelector(".toast span")?.textContent ?? null;

async function click(element: HTMLElement) {
  await act(async () => fireEvent.click(element));
}

beforeEach(() => {
  localStorage.setItem("vellora.languageOnboardingDone", "1");
  host.settings.mockImplementation(async (changes: Partial<Snapshot["settings"]>) =>
    library({ theme: "paper", fontSize: 16, ...changes }),
  );
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  localStorage.clear();
});

describe("SettingsView", () => {
  it("starts on the reading tab and shows the account and task history on theirs", async () => {
    const signedOut = { account: null, pending: false, uploading: false };
    host.accountMe.mockResolvedValue(signedOut);
    host.translationStatus.mockResolvedValue({ ...signedOut, tasks: [] });
    renderSettings();
    const tabs = within(screen.getByRole("tablist", { name: "设置分类" })).getAllByRole("tab");
    expect(tabs.map((tab) => tab.textContent)).toEqual(["阅读设置", "账号与积分", "翻译记录"]);
    expect(tabs[0]?.getAttribute("aria-selected")).toBe("true");
    expect(section("意见反馈")).toBeTruthy();

    await click(screen.getByRole("tab", { name: "账号与积分" }));
    expect(await within(section("账号与积分")).findByText("没有账号，立即注册")).toBeTruthy();
    await click(screen.getByRole("tab", { name: "翻译记录" }));
    expect(await screen.findByRole("heading", { name: "登录账号" })).toBeTruthy();
    expect(host.translationStatus).toHaveBeenCalled();
  });

  it("switches the interface language from its selector", () => {
    renderSettings();
    const selector = screen.getByRole("combobox", { name: "界面语言" }) as HTMLSelectElement;
    expect(Array.from(selector.options, (option) => option.textContent)).toEqual([
      "简体中文",
      "繁體中文",
      "English",
      "日本語",
    ]);
    fireEvent.change(selector, { target: { value: "en" } });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Settings");
    expect(localStorage.getItem("vellora.interfaceLocale")).toBe("en");
  });
});

describe("SettingsView appearance", () => {
  it("marks the stored theme and takes the host's snapshot after a change", async () => {
    const applied = renderSettings({ settings: { theme: "night", fontSize: 16 } });
    const choice = (name: RegExp) => within(section("阅读外观")).getByRole("button", { name });
    expect(choice(/深空黑/).getAttribute("aria-pressed")).toBe("true");
    expect(choice(/极简白/).getAttribute("aria-pressed")).toBe("false");

    await click(choice(/极简白/));
    expect(host.settings).toHaveBeenCalledWith({ theme: "paper" });
    expect(applied).toHaveBeenCalledTimes(1);
    expect(choice(/极简白/).getAttribute("aria-pressed")).toBe("true");
  });

  it.each([
    ["增大字号", 16, 17],
    ["减小字号", 16, 15],
  ])("%s at %i asks for %i and shows the size the host keeps", async (button, current, asked) => {
    renderSettings({ settings: { theme: "paper", fontSize: current } });
    const fontSize = section("文字字号");
    await click(within(fontSize).getByRole("button", { name: button }));
    expect(host.settings).toHaveBeenCalledWith({ fontSize: asked });
    expect(within(fontSize).getByRole("status").textContent).toBe(`${asked} px`);
    expect(within(fontSize).getByText("保持好奇，持续探索。").parentElement?.style.fontSize).toBe(`${asked}px`);
  });

  it("stays at the host's upper bound", async () => {
    host.settings.mockResolvedValue(library({ theme: "paper", fontSize: 30 }));
    renderSettings({ settings: { theme: "paper", fontSize: 30 } });
    const fontSize = section("文字字号");
    await click(within(fontSize).getByRole("button", { name: "增大字号" }));
    expect(within(fontSize).getByRole("status").textContent).toBe("30 px");
  });

  it("keeps the settings and shows a toast when the host refuses", async () => {
    host.settings.mockRejectedValue(new Error(""));
    const applied = renderSettings();
    await click(within(section("文字字号")).getByRole("button", { name: "增大字号" }));
    expect(applied).not.toHaveBeenCalled();
    expect(within(section("文字字号")).getByRole("status").textContent).toBe("16 px");
    expect(toast()).toBe("操作未完成，请再试一次。");
  });
});

describe("SettingsView local data", () => {
  it("counts works, favourites and read works and shows the data folder", () => {
    renderSettings();
    const data = section("本地资料");
    expect(within(data).getByText("3 本作品 · 1 本收藏 · 2 本阅读记录")).toBeTruthy();
    expect(within(data).getByText("/home/reader/.vellora")).toBeTruthy();
  });

  it.each([
    ["an empty answer shows nothing", async () => "", null],
    ["a returned reason is a failure toast", async () => "本地文件不存在或无法读取", "本地文件不存在或无法读取"],
    ["a failed call is a toast", async () => Promise.reject(new Error("")), "操作未完成，请再试一次。"],
  ])("opening the folder: %s", async (_case, answer, shown) => {
    host.openStorage.mockImplementation(answer);
    renderSettings();
    await click(screen.getByRole("button", { name: "打开资料目录" }));
    expect(host.openStorage).toHaveBeenCalledTimes(1);
    expect(toast()).toBe(shown);
  });

  it("shows the folder's failure in the interface language", async () => {
    localStorage.setItem("vellora.interfaceLocale", "en");
    host.openStorage.mockResolvedValue("本地文件不存在或无法读取");
    renderSettings();
    await click(screen.getByRole("button", { name: "Open data folder" }));
    expect(toast()).toBe("The local file is missing or unreadable");
  });
});

describe("SettingsView agreements and version", () => {
  it("opens the agreement dialog on the chosen document", async () => {
    renderSettings();
    await click(within(section("用户条款")).getByRole("button", { name: "隐私政策" }));
    expect(screen.getByRole("dialog", { name: "隐私政策" })).toBeTruthy();
    await click(screen.getByRole("button", { name: "关闭条款" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each<[string, UpdateInfo | null, string]>([
    ["before the check", null, "当前版本 v1.0.0"],
    [
      "without an update",
      { current_version: "1.2.0", update_available: false, latest_version: "1.2.0" },
      "当前版本 v1.2.0",
    ],
    [
      "with an update",
      { current_version: "1.2.0", update_available: true, latest_version: "1.3.0" },
      "当前版本 v1.2.0 · 新版本 v1.3.0 可用",
    ],
    ["with an update but no version to name", { current_version: "1.2.0", update_available: true }, "当前版本 v1.2.0"],
  ])("version line %s", (_case, update, line) => {
    renderSettings({ update });
    expect(within(section("版本信息")).getByText(line)).toBeTruthy();
  });

  it("opens the download through the action runner", async () => {
    host.openUpdateDownload.mockRejectedValue(new Error("版本更新地址无效。"));
    renderSettings();
    await click(within(section("版本信息")).getByRole("button", { name: "前往下载" }));
    expect(host.openUpdateDownload).toHaveBeenCalledTimes(1);
    expect(toast()).toBe("版本更新地址无效。");
  });
});
