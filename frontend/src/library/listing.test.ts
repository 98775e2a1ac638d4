import { describe, expect, it } from "vitest";

import type { BookSummary, Snapshot } from "../bridge/types";
import {
  categoryCounts,
  formatsInLibrary,
  homeShelf,
  type ListingFilters,
  listedWorks,
  recentWorks,
  seriesCounts,
} from "./listing";
import { work } from "./libraryTesting";

const everything: ListingFilters = {
  view: "library",
  category: "全部",
  series: "全部",
  format: "全部格式",
  search: "",
  sort: "added",
};

const ids = (books: readonly BookSummary[]) => books.map((book) => book.id);

const library: BookSummary[] = [
  work("popeye-1", {
    title: "POPEYE 1",
    author: "POPEYE",
    format: "画册",
    category: "杂志",
    seriesId: "s-popeye",
    seriesName: "POPEYE",
    favorite: true,
    addedAt: "2024-03-01 10:00:00",
    lastRead: "2024-05-02 09:00:00",
    progress: 40,
  }),
  work("onepiece-2", {
    title: "海贼王 2",
    author: "尾田荣一郎",
    format: "CBZ",
    category: "漫画",
    seriesId: "s-onepiece",
    seriesName: "ONE PIECE",
    addedAt: "2024-04-01 10:00:00",
    progress: 0,
  }),
  work("novel", {
    title: "三体",
    author: "刘慈欣",
    format: "EPUB",
    category: "书籍",
    addedAt: "2024-02-01 10:00:00",
    lastRead: "2024-05-03 09:00:00",
    progress: 75,
  }),
  work("notes", {
    title: "旅行笔记",
    format: "MD",
    category: "旅行",
    favorite: true,
    addedAt: "2024-05-01 10:00:00",
  }),
];

describe("listedWorks keeps", () => {
  it.each<[string, Partial<ListingFilters>, string[]]>([
    ["every work in the library view, newest added first", {}, ["notes", "onepiece-2", "popeye-1", "novel"]],
    ["favourites in the favourites view", { view: "favorites" }, ["notes", "popeye-1"]],
    ["works with a history in the recent view, last read first", { view: "recent" }, ["novel", "popeye-1"]],
    ["the category's works", { category: "漫画" }, ["onepiece-2"]],
    ["the series' works", { category: "杂志", series: "s-popeye" }, ["popeye-1"]],
    ["works without a series for 未分系列", { series: "未分系列" }, ["notes", "novel"]],
    ["works of the format", { format: "EPUB" }, ["novel"]],
    ["works matching the search among the other filters", { view: "favorites", search: "popeye" }, ["popeye-1"]],
    ["everything for a blank search", { search: "   " }, ["notes", "onepiece-2", "popeye-1", "novel"]],
    ["works by title", { search: "三体" }, ["novel"]],
    ["works by author", { search: "刘慈" }, ["novel"]],
    ["works by format", { search: "cbz" }, ["onepiece-2"]],
    ["nothing for an unknown text", { search: "不存在" }, []],
  ])("%s", (_name, filters, expected) => {
    expect(ids(listedWorks(library, { ...everything, ...filters }, "zh-CN"))).toEqual(expected);
  });

  it("finds a series written in capitals by a search in lower case", () => {
    expect(ids(listedWorks(library, { ...everything, search: "one piece" }, "zh-CN"))).toEqual(["onepiece-2"]);
  });

  it.each<[string, ListingFilters["search"], string[]]>([
    ["en", "magazines", ["popeye-1"]],
    ["en", "COMICS", ["onepiece-2"]],
    ["en", "local import", ["notes"]],
    ["en", "image collection", ["popeye-1"]],
    ["ja", "雑誌", ["popeye-1"]],
    ["zh-TW", "雜誌", ["popeye-1"]],
    // The stored name finds the work in every language.
    ["en", "杂志", ["popeye-1"]],
  ])("finds works in %s by the shown name %j", (locale, search, expected) => {
    const found = listedWorks(library, { ...everything, search }, locale as "en" | "ja" | "zh-TW");
    expect(ids(found)).toEqual(expected);
  });

  it("does not find a category by another language's name", () => {
    expect(listedWorks(library, { ...everything, search: "magazines" }, "zh-CN")).toEqual([]);
  });

  it("leaves the given list unchanged", () => {
    const before = ids(library);
    listedWorks(library, { ...everything, sort: "title" }, "zh-CN");
    expect(ids(library)).toEqual(before);
  });
});

describe("listedWorks sorts", () => {
  it("by title with numeric ordering", () => {
    const issues = [work("10", { title: "Issue 10" }), work("2", { title: "Issue 2" }), work("1", { title: "issue 1" })];
    expect(ids(listedWorks(issues, { ...everything, sort: "title" }, "en"))).toEqual(["1", "2", "10"]);
  });

  it("by progress, highest first, keeping the library's order for equal progress", () => {
    const books = [
      work("a", { progress: 10 }),
      work("b", { progress: 50 }),
      work("c", { progress: 10 }),
      work("d", { progress: 50 }),
      work("e", { progress: 0 }),
      work("f", { progress: 10 }),
    ];
    expect(ids(listedWorks(books, { ...everything, sort: "progress" }, "zh-CN"))).toEqual(["b", "d", "a", "c", "f", "e"]);
  });

  it("by last reading for the sort recent, with works never read last in library order", () => {
    const books = [
      work("never-1"),
      work("old", { lastRead: "2024-01-02 00:00:00" }),
      work("never-2"),
      work("new", { lastRead: "2024-06-01 00:00:00" }),
    ];
    expect(ids(listedWorks(books, { ...everything, sort: "recent" }, "zh-CN"))).toEqual([
      "new",
      "old",
      "never-1",
      "never-2",
    ]);
  });

  it("by last reading in the recent view whatever the sort", () => {
    expect(ids(listedWorks(library, { ...everything, view: "recent", sort: "added" }, "zh-CN"))).toEqual([
      "novel",
      "popeye-1",
    ]);
  });

  it("by the date added otherwise, keeping the library's order for equal dates", () => {
    const books = [
      work("x", { addedAt: "2024-01-01 00:00:00" }),
      work("y", { addedAt: "2024-02-01 00:00:00" }),
      work("z", { addedAt: "2024-01-01 00:00:00" }),
      work("missing", { addedAt: "" }),
    ];
    expect(ids(listedWorks(books, everything, "zh-CN"))).toEqual(["y", "x", "z", "missing"]);
  });
});

describe("recentWorks", () => {
  it("lists the works with a history, last read first", () => {
    expect(ids(recentWorks(library))).toEqual(["novel", "popeye-1"]);
  });
});

describe("homeShelf", () => {
  // Newest first: M1, M2, M3, B1, M4, B2, M5; M1–M5 issues of one series, B1 and B2 by two authors.
  const unread = [
    work("M5", { seriesId: "m", author: "POPEYE", addedAt: "2024-01-01 00:00:00" }),
    work("B2", { author: "作者乙", addedAt: "2024-01-02 00:00:00" }),
    work("M4", { seriesId: "m", author: "POPEYE", addedAt: "2024-01-03 00:00:00" }),
    work("B1", { author: "作者甲", addedAt: "2024-01-04 00:00:00" }),
    work("M3", { seriesId: "m", author: "POPEYE", addedAt: "2024-01-05 00:00:00" }),
    work("M2", { seriesId: "m", author: "POPEYE", addedAt: "2024-01-06 00:00:00" }),
    work("M1", { seriesId: "m", author: "POPEYE", addedAt: "2024-01-07 00:00:00" }),
  ];

  it.each<[string, BookSummary[], string[]]>([
    ["one work per series or author first, then the rest", unread, ["M1", "B1", "B2", "M2"]],
    ["the recent works when there are any", library, ["novel", "popeye-1"]],
    [
      "at most four recent works",
      ["a", "b", "c", "d", "e"].map((id, index) => work(id, { lastRead: `2024-01-0${index + 1} 00:00:00` })),
      ["e", "d", "c", "b"],
    ],
    ["fewer than four in a small library", unread.slice(0, 2), ["B2", "M5"]],
    ["nothing in an empty library", [], []],
  ])("shows %s", (_name, books, expected) => {
    expect(ids(homeShelf(books))).toEqual(expected);
  });

  it("groups works without a series by author, whatever their series name", () => {
    const books = [
      work("a1", { author: "甲", addedAt: "2024-01-03 00:00:00" }),
      work("a2", { author: "甲", addedAt: "2024-01-02 00:00:00" }),
      work("s1", { author: "甲", seriesId: "s", addedAt: "2024-01-01 00:00:00" }),
    ];
    expect(ids(homeShelf(books))).toEqual(["a1", "s1", "a2"]);
  });
});

describe("formatsInLibrary", () => {
  it.each<[string, string[], string[]]>([
    ["in order of first occurrence", ["EPUB", "PDF", "EPUB", "画册", "PDF"], ["EPUB", "PDF", "画册"]],
    ["none for an empty library", [], []],
  ])("lists formats %s", (_name, formats, expected) => {
    expect(formatsInLibrary(formats.map((format, index) => work(String(index), { format })))).toEqual(expected);
  });
});

const snapshot: Pick<Snapshot, "books" | "series" | "categories"> = {
  categories: ["杂志", "漫画", "书籍", "旅行"],
  series: [
    { id: "s-10", category: "杂志", name: "Issue 10" },
    { id: "s-2", category: "杂志", name: "Issue 2" },
    { id: "s-empty", category: "杂志", name: "BRUTUS" },
    { id: "s-comic", category: "漫画", name: "海贼王" },
  ],
  books: [
    work("a", { category: "杂志", seriesId: "s-2" }),
    work("b", { category: "杂志", seriesId: "s-2" }),
    work("c", { category: "杂志", seriesId: "s-10" }),
    work("d", { category: "杂志" }),
    work("e", { category: "漫画", seriesId: "s-comic" }),
  ],
};

describe("seriesCounts", () => {
  it("lists the category's series by name with their works and counts the unassigned", () => {
    const { series, unassigned } = seriesCounts(snapshot, "杂志", "en");
    expect(series.map((each) => [each.series.id, each.works])).toEqual([
      ["s-empty", 0],
      ["s-2", 2],
      ["s-10", 1],
    ]);
    expect(unassigned).toBe(1);
  });

  it("counts no unassigned works when every work has a series", () => {
    expect(seriesCounts(snapshot, "漫画", "zh-CN")).toEqual({
      series: [{ series: snapshot.series[3], works: 1 }],
      unassigned: 0,
    });
  });
});

describe("categoryCounts", () => {
  it("counts the works and series of every category in the snapshot's order", () => {
    expect(categoryCounts(snapshot)).toEqual([
      { category: "杂志", works: 4, series: 3 },
      { category: "漫画", works: 1, series: 1 },
      { category: "书籍", works: 0, series: 0 },
      { category: "旅行", works: 0, series: 0 },
    ]);
  });
});
