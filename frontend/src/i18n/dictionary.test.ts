import { describe, expect, it } from "vitest";

import { dictionary, dictionaryEntries, interfaceTexts, programEntries, type TranslatedLocale } from "./dictionary";

const translatedLocales: readonly TranslatedLocale[] = ["zh-TW", "en", "ja"];

// The placeholders of a text as a sorted multiset, so a reordered translation still matches.
function placeholders(text: string): string[] {
  return [...text.matchAll(/\{(\d+)\}/g)].map((match) => match[0]).sort();
}

describe("dictionary", () => {
  it("has 662 entries and no key twice", () => {
    expect(dictionaryEntries).toHaveLength(662);
    expect(new Set(dictionaryEntries.map(([key]) => key)).size).toBe(662);
    expect(dictionary.size).toBe(662);
  });

  it("keeps the collected order from the first key to the last", () => {
    expect(dictionaryEntries[0]?.[0]).toBe("PayPal");
    expect(dictionaryEntries.at(-1)?.[0]).toBe("密码已更新");
  });

  it("has a non-empty translation in every language for every key", () => {
    const incomplete = dictionaryEntries
      .flatMap(([key, texts]) => translatedLocales.map((locale) => [key, locale, texts[locale]] as const))
      .filter(([, , text]) => typeof text !== "string" || text.trim() === "");
    expect(incomplete).toEqual([]);
  });

  it("gives every translation exactly the placeholders of its key", () => {
    const mismatched = dictionaryEntries.flatMap(([key, texts]) =>
      translatedLocales
        .filter((locale) => placeholders(texts[locale]).join() !== placeholders(key).join())
        .map((locale) => `${locale}: ${key} => ${texts[locale]}`),
    );
    expect(mismatched).toEqual([]);
  });

  it("counts the keys with placeholders, with a leading space and with the product name", () => {
    expect(dictionaryEntries.filter(([key]) => /\{\d+\}/.test(key))).toHaveLength(100);
    expect(dictionaryEntries.filter(([key]) => key.startsWith(" ")).map(([key]) => key)).toEqual([
      " · {0} 页",
      " · 第 {0} 页",
      " · 共 {0} 笔待处理",
    ]);
    expect(dictionaryEntries.filter(([key]) => /vellora/i.test(key))).toHaveLength(6);
    const translatedWithName = dictionaryEntries.filter(([, texts]) =>
      translatedLocales.some((locale) => /vellora/i.test(texts[locale])),
    );
    expect(translatedWithName).toHaveLength(8);
  });

  it.each([
    ["Vellora", "Vellora", "Vellora", "Vellora"],
    ["积分", "積分", "pts", "ポイント"],
    ["杂志", "雜誌", "Magazines", "雑誌"],
    ["画册", "畫冊", "Image collection", "画像集"],
    ["本地图片集", "本機圖片集", "Local image collection", "ローカル画像集"],
    ["拖入的文件路径无效。", "拖入的檔案路徑無效。", "A dropped file path is invalid.", "ドロップされたファイルのパスが無効です。"],
    [
      "，跳过 {0} 个重复或不支持的文件",
      "，略過 {0} 個重複或不支援的檔案",
      " · Duplicate or unsupported files skipped: {0}",
      "。重複または非対応のファイルを {0} 件スキップ",
    ],
    ["。{0} 项未完成：{1}", "。{0} 項未完成：{1}", " · Failed: {0}. {1}", "。{0} 件を取り込めませんでした：{1}"],
    [" · 第 {0} 页", " · 第 {0} 頁", " · Page {0}", " · {0} ページ目"],
    ["当前余额 {0} 积分", "目前餘額 {0} 積分", "Current balance: {0} pts", "現在の残高：{0} ポイント"],
    ["界面语言", "介面語言", "Interface language", "表示言語"],
    ["开始使用", "開始使用", "Get started", "はじめる"],
  ])("translates %j as fixed", (key, zhTW, en, ja) => {
    expect(dictionary.get(key)).toEqual({ "zh-TW": zhTW, en, ja });
  });
});

describe("the program's own texts", () => {
  it("add keys of their own, each once, looked up like the collected ones", () => {
    const keys = programEntries.map(([key]) => key);
    expect(new Set(keys).size).toBe(keys.length);
    expect(keys.filter((key) => dictionary.has(key))).toEqual([]);
    expect(interfaceTexts.size).toBe(dictionary.size + keys.length);
    for (const [key, texts] of programEntries) expect(interfaceTexts.get(key)).toBe(texts);
  });

  it("have a non-empty translation with exactly the key's placeholders in every language", () => {
    const faulty = programEntries.flatMap(([key, texts]) =>
      translatedLocales
        .filter((locale) => typeof texts[locale] !== "string" || texts[locale].trim() === "" || placeholders(texts[locale]).join() !== placeholders(key).join())
        .map((locale) => `${locale}: ${key} => ${texts[locale]}`),
    );
    expect(faulty).toEqual([]);
  });
});
