import { cleanup, render } from "@testing-library/react";
import { createElement, type ReactNode } from "react";
import { afterEach, describe, expect, it } from "vitest";

import { dictionary } from "./dictionary";
import type { Locale } from "./locales";
import {
  authorLabel,
  categoryLabel,
  errorText,
  formatDateTime,
  formatLabel,
  richText,
  toDate,
  translate,
} from "./translate";

afterEach(cleanup);

const allLocales: readonly Locale[] = ["zh-CN", "zh-TW", "en", "ja"];

describe("translate", () => {
  it("gives the key itself in Simplified Chinese, even for a dictionary key", () => {
    expect(translate("zh-CN", "杂志")).toBe("杂志");
    expect(translate("zh-CN", "{0} 积分", [12500])).toBe("12,500 积分");
  });

  it.each(allLocales)("leaves a text the dictionary lacks in Chinese in %s", (locale) => {
    expect(translate(locale, "无法读取 {0}", ["a.pdf"])).toBe("无法读取 a.pdf");
  });

  it.each([
    ["en", "{0} 积分", [12500], "12,500 pts"],
    ["ja", "{0} 积分", [12500], "12,500 ポイント"],
    ["zh-TW", "{0} 积分", [1234567], "1,234,567 積分"],
    // Texts go in unchanged: no grouping of digits written as text.
    ["en", "{0} 积分", ["12500"], "12500 pts"],
    ["en", "{0} 积分", [], "{0} pts"],
    ["en", "已导入 {0} 本作品{1}{2}", [3, "", ""], "Imported items: 3"],
    ["en", "已导入 {0} 本作品{1}{2}", [3], "Imported items: 3{1}{2}"],
    // The translation puts the placeholders in another order than the key.
    ["en", "在第 {0} 页找到「{1}」", [12, "猫"], "Found “猫” on page 12"],
    ["zh-CN", "在第 {0} 页找到「{1}」", [12, "猫"], "在第 12 页找到「猫」"],
  ] as const)("%s: %j with %j is %j", (locale, key, args, expected) => {
    expect(translate(locale, key, args)).toBe(expected);
  });

  it("does not read a placeholder inside an argument as one of its own", () => {
    expect(translate("en", "已导入 {0} 本作品{1}{2}", [1, "{2}", "!"])).toBe("Imported items: 1{2}!");
  });
});

describe("richText", () => {
  // Spread as children so the parts need no keys.
  const html = (parts: ReactNode[]) => render(createElement("p", null, ...parts)).container.innerHTML;

  it("puts each element in the place of its placeholder", () => {
    const bold = createElement("b", null, "1,200");
    expect(html(richText("en", "当前余额 {0} 积分", [bold]))).toBe("<p>Current balance: <b>1,200</b> pts</p>");
    expect(html(richText("ja", "当前余额 {0} 积分", [bold]))).toBe("<p>現在の残高：<b>1,200</b> ポイント</p>");
  });

  it("follows the translation's order of placeholders", () => {
    const page = createElement("i", null, "7");
    const found = createElement("b", null, "猫");
    expect(html(richText("en", "在第 {0} 页找到「{1}」", [page, found]))).toBe("<p>Found “<b>猫</b>” on page <i>7</i></p>");
  });

  it("leaves nothing where an element is missing", () => {
    expect(html(richText("en", "当前余额 {0} 积分", []))).toBe("<p>Current balance:  pts</p>");
    expect(html(richText("zh-CN", "我已阅读并同意 {0}和 {1}", [createElement("a", null, "条款")]))).toBe(
      "<p>我已阅读并同意 <a>条款</a>和 </p>",
    );
  });
});

describe("errorText", () => {
  const missing = "找不到这本作品，可能已从书库移除。";
  const missingEn = "A dropped file path is invalid.";
  const fallback = "导入失败，请检查文件。";
  const fallbackEn = dictionary.get(fallback)?.en;

  it.each([
    ["zh-CN", `Error invoking remote method 'Update': Error: ${missing}`, missing],
    ["zh-CN", `Error invoking remote method 'Update': ${missing}`, missing],
    ["zh-CN", missing, missing],
    ["en", "Error invoking remote method 'ImportFiles': Error: 拖入的文件路径无效。", missingEn],
    ["en", "Error invoking remote method 'ImportFiles': 拖入的文件路径无效。", missingEn],
    ["en", "拖入的文件路径无效。", missingEn],
    ["ja", "拖入的文件路径无效。", "ドロップされたファイルのパスが無効です。"],
    // Messages built with inserted values have no entry: shown as they came, in every language.
    ["ja", "无法读取文件：漫画 01.cbz", "无法读取文件：漫画 01.cbz"],
    ["en", "Error invoking remote method 'Detail': Error: 无法读取文件：a.pdf", "无法读取文件：a.pdf"],
  ] as const)("%s: %j is shown as %j", (locale, message, expected) => {
    expect(errorText(locale, new Error(message), "操作未完成，请再试一次。")).toBe(expected);
    expect(errorText(locale, message, "操作未完成，请再试一次。")).toBe(expected);
  });

  it("translates the same sentence found after the prefix as without it", () => {
    const expected = translate("en", missing);
    expect(expected).not.toBe(missing);
    expect(errorText("en", new Error(`Error invoking remote method 'Update': Error: ${missing}`), "重试")).toBe(expected);
  });

  it.each([
    ["an error object", new Error("拖入的文件路径无效。"), missingEn],
    ["a plain text", "拖入的文件路径无效。", missingEn],
    ["an object with a message", { message: "拖入的文件路径无效。" }, missingEn],
    ["an empty error", new Error(""), fallbackEn],
    ["an empty text", "", fallbackEn],
    ["only the prefix", "Error invoking remote method 'Update': Error: ", fallbackEn],
    ["a number", 42, fallbackEn],
    ["null", null, fallbackEn],
    ["undefined", undefined, fallbackEn],
    ["an object whose message is not text", { message: 7 }, fallbackEn],
  ])("takes the message of %s", (_, failure, expected) => {
    expect(errorText("en", failure, fallback)).toBe(expected);
  });

  it("shows the fallback in the interface language", () => {
    expect(fallbackEn).toBeTruthy();
    expect(fallbackEn).not.toBe(fallback);
    expect(errorText("zh-CN", undefined, fallback)).toBe(fallback);
  });
});

describe("toDate", () => {
  const at = (iso: string) => new Date(iso).getTime();

  it.each([
    ["ten digits as seconds", 1767607200, "utc", "2026-01-05T10:00:00.000Z"],
    ["thirteen digits as milliseconds", 1767607200000, "utc", "2026-01-05T10:00:00.000Z"],
    ["just below 1e11 as seconds", 99_999_999_999, "utc", new Date(99_999_999_999_000).toISOString()],
    ["1e11 as milliseconds", 100_000_000_000, "utc", new Date(100_000_000_000).toISOString()],
    ["a negative ten-digit number as seconds", -1_000_000_000, "utc", "1938-04-24T22:13:20.000Z"],
    ["a large number with the epoch-s hint as seconds", 100_000_000_000, "epoch-s", new Date(1e14).toISOString()],
    ["seconds with the shanghai hint as seconds", 1767607200, "shanghai", "2026-01-05T10:00:00.000Z"],
  ] as const)("reads %s", (_, value, hint, iso) => {
    expect(toDate(value, hint).getTime()).toBe(at(iso));
  });

  it.each([
    ["2026-01-05 10:00:00", "shanghai", "2026-01-05T02:00:00.000Z"],
    ["2026-01-05 10:00:00", "utc", "2026-01-05T10:00:00.000Z"],
    ["2026-01-05 10:00:00", undefined, "2026-01-05T10:00:00.000Z"],
    ["2026-01-05T10:00:00", "shanghai", "2026-01-05T02:00:00.000Z"],
    // A zone in the text wins over the hint.
    ["2026-01-05T10:00:00Z", "shanghai", "2026-01-05T10:00:00.000Z"],
    ["2026-01-05T10:00:00.000z", "shanghai", "2026-01-05T10:00:00.000Z"],
    ["2026-01-05T10:00:00+09:00", "shanghai", "2026-01-05T01:00:00.000Z"],
    ["2026-01-05T10:00:00-0500", "utc", "2026-01-05T15:00:00.000Z"],
    ["2026-01-05 10:00:00+08:00", "utc", "2026-01-05T02:00:00.000Z"],
    // A date alone is midnight in the hinted zone.
    ["2026-01-05", "shanghai", "2026-01-04T16:00:00.000Z"],
    ["2026-01-05", "utc", "2026-01-05T00:00:00.000Z"],
  ] as const)("reads the text %j with the hint %s", (value, hint, iso) => {
    expect(toDate(value, hint).toISOString()).toBe(iso);
  });

  it.each(["", "soon", "2026-13-45 99:00:00"])("gives an invalid moment for %j", (value) => {
    expect(Number.isNaN(toDate(value).getTime())).toBe(true);
  });
});

describe("formatDateTime", () => {
  // Built in the machine's own zone, so the expected clock reading does not depend on it.
  const afternoon = new Date(2026, 0, 5, 14, 30).getTime();

  it.each([
    ["en", "01/05/2026, 14:30"],
    ["ja", "2026/01/05 14:30"],
    ["zh-CN", "2026/01/05 14:30"],
  ] as const)("writes a moment in the %s format with a 24-hour clock", (locale, expected) => {
    expect(formatDateTime(locale, afternoon)).toBe(expected);
  });

  it("reads a ten-digit number as seconds", () => {
    expect(formatDateTime("en", Math.floor(afternoon / 1000))).toBe("01/05/2026, 14:30");
  });

  it.each([["not a date"], [Number.NaN]])("shows %j as given instead of failing", (value) => {
    expect(formatDateTime("en", value)).toBe(String(value));
  });
});

describe("labels", () => {
  it.each(allLocales)("leaves values the user or the files gave unchanged in %s", (locale) => {
    // Some of these are dictionary keys too; they still must not be translated.
    for (const category of ["杂志社", "少年漫画", "图片", "收藏"]) expect(categoryLabel(locale, category)).toBe(category);
    for (const author of ["鲁迅", "本地导入者", "原文"]) expect(authorLabel(locale, author)).toBe(author);
    for (const format of ["PDF", "EPUB", "图片"]) expect(formatLabel(locale, format)).toBe(format);
  });

  it.each([
    [categoryLabel, "杂志", "Magazines"],
    [categoryLabel, "漫画", "Comics"],
    [categoryLabel, "书籍", "Books"],
    [categoryLabel, "全部", "All"],
    [authorLabel, "本地导入", "Local import"],
    [authorLabel, "本地图片集", "Local image collection"],
    [formatLabel, "画册", "Image collection"],
    [formatLabel, "全部格式", "All formats"],
  ])("%o translates the program's own word %j", (label, value, english) => {
    expect(label("en", value)).toBe(english);
    expect(label("zh-CN", value)).toBe(value);
  });

  it("does not translate an author or format word as a category", () => {
    expect(categoryLabel("en", "本地导入")).toBe("本地导入");
    expect(authorLabel("en", "杂志")).toBe("杂志");
    expect(formatLabel("en", "全部")).toBe("全部");
  });
});
