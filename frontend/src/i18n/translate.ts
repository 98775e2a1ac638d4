import type { ReactNode } from "react";

import { interfaceTexts } from "./dictionary";
import type { Locale } from "./locales";

export type Argument = string | number;

const placeholder = /\{(\d+)\}/g;

// The text for a key in a locale: the key itself in Simplified Chinese and for keys the
// dictionary lacks.
export function lookup(locale: Locale, key: string): string {
  if (locale === "zh-CN") return key;
  return interfaceTexts.get(key)?.[locale] ?? key;
}

// Making a number format is costly next to using one, and long texts number thousands of sections.
const numberFormats = new Map<Locale, Intl.NumberFormat>();

export function formatNumber(locale: Locale, value: number): string {
  let format = numberFormats.get(locale);
  if (!format) numberFormats.set(locale, (format = new Intl.NumberFormat(locale)));
  return format.format(value);
}

// The lookup with "{n}" replaced by argument n; numbers get the locale's digit grouping and a
// missing argument leaves the placeholder in place.
export function translate(locale: Locale, key: string, args: readonly Argument[] = []): string {
  return lookup(locale, key).replace(placeholder, (whole, index: string) => {
    const value = args[Number(index)];
    if (value === undefined) return whole;
    return typeof value === "number" ? formatNumber(locale, value) : value;
  });
}

// The lookup cut at every "{n}", with element n in its place (nothing when it is missing).
export function richText(locale: Locale, key: string, elements: readonly ReactNode[]): ReactNode[] {
  const text = lookup(locale, key);
  const parts: ReactNode[] = [];
  let last = 0;
  for (const match of text.matchAll(placeholder)) {
    const at = match.index ?? 0;
    if (at > last) parts.push(text.slice(last, at));
    const element = elements[Number(match[1])];
    if (element !== undefined && element !== null) parts.push(element);
    last = at + match[0].length;
  }
  if (last < text.length) parts.push(text.slice(last));
  return parts;
}

// What the desktop shell's older call layer put before a host's error text.
const remotePrefix = /^Error invoking remote method '[^']*': (?:Error: )?/;

function failureMessage(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (failure && typeof failure === "object" && "message" in failure) {
    const message = (failure as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return "";
}

// The text to show for a failed operation: the host's message, translated when it is one of the
// dictionary's texts, else the fallback.
export function errorText(locale: Locale, failure: unknown, fallbackKey: string): string {
  const message = failureMessage(failure).replace(remotePrefix, "");
  return message ? lookup(locale, message) : lookup(locale, fallbackKey);
}

export type TimeZoneHint = "utc" | "shanghai" | "epoch-s";

const zoned = /[Zz]|[+-]\d{2}:?\d{2}$/;

// A moment from a number (milliseconds, or seconds when small or hinted) or a date-time text
// (UTC, or China time with the "shanghai" hint, unless the text carries its own zone).
const dateOnly = /^\d{4}-\d{2}-\d{2}$/;

export function toDate(value: number | string, hint: TimeZoneHint = "utc"): Date {
  if (typeof value === "number") {
    const seconds = hint === "epoch-s" || Math.abs(value) < 1e11;
    return new Date(seconds ? value * 1000 : value);
  }
  if (zoned.test(value)) return new Date(value);
  // A date alone is that day's midnight in the hinted zone; a zone cannot follow a bare date.
  const local = dateOnly.test(value) ? `${value}T00:00:00` : value.replace(" ", "T");
  return new Date(local + (hint === "shanghai" ? "+08:00" : "Z"));
}

export function formatDateTime(locale: Locale, value: number | string, hint: TimeZoneHint = "utc"): string {
  const date = toDate(value, hint);
  if (Number.isNaN(date.getTime())) return String(value);
  return new Intl.DateTimeFormat(locale, {
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    hourCycle: "h23",
  }).format(date);
}

// Stored values are shown through the dictionary only where they are the program's own words.
const ownCategories = new Set(["杂志", "漫画", "书籍", "全部"]);
const ownAuthors = new Set(["本地导入", "本地图片集"]);
const ownFormats = new Set(["画册", "全部格式"]);

export function categoryLabel(locale: Locale, category: string): string {
  return ownCategories.has(category) ? lookup(locale, category) : category;
}
export function authorLabel(locale: Locale, author: string): string {
  return ownAuthors.has(author) ? lookup(locale, author) : author;
}
export function formatLabel(locale: Locale, format: string): string {
  return ownFormats.has(format) ? lookup(locale, format) : format;
}
