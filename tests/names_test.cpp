/*
 * Pins the library's naming rules with tables of inputs and expected outputs. It covers series
 * names derived from titles, a catalog's series with its fixed fallback, and the category inferred
 * from id, format and title. It also covers the cleaning and refusal of typed series names,
 * automatic series names that fall back to folders, the fixed extension, category and id sets, and
 * the collator's order. Each case prints its input on failure, so a broken row is easy to find.
 */
#include "library/names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace vellora::library {
namespace {

// Extensions are dropped in any case, then separators, volume or issue markers and short trailing
// numbers or dates. A marker takes everything after it, so "ISSUE 7 extra" leaves nothing, while
// four bare digits are kept.
TEST(SeriesNameFromTitleTest, Table) {
  struct Case {
    const char* title;
    const char* series;
  };
  const Case cases[] = {
      {"三体 第2卷.pdf", "三体"},
      {"Monthly News Vol.12", "Monthly News"},
      {"Travel 2024-05", "Travel"},
      {"Foo_03", "Foo"},
      {"海贼王 01", "海贼王"},
      {"讀者 第十二期 特刊", "讀者"},
      {"GEO 2023.7 Special", "GEO"},
      {"Harry Potter 1997", "Harry Potter 1997"},  // four digits are not a trailing number
      {"2024年5月刊", ""},
      {"Piano 3", "Pia"},  // the issue marker "no" is not bound to the start of a word
      {"ISSUE 7 extra", ""},
      {"Plain Title.EPUB", "Plain Title"},
      {"Plain Title.pdf ", "Plain Title.pdf"},  // the extension only counts at the very end
      {"Report__-- ", "Report"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seriesNameFromTitle(c.title), c.series) << c.title;
  }
  // Seventy characters are cut to sixty with no ellipsis.
  std::string longTitle(70, 'x');
  EXPECT_EQ(seriesNameFromTitle(longTitle), std::string(60, 'x'));
}

TEST(CatalogSeriesTest, Table) {
  struct Case {
    const char* magazine;
    const char* title;
    const char* series;
  };
  // Generic magazine names, the empty one included, take the series from the title and fall back
  // to the fixed name when nothing is left; any other magazine name is the series itself.
  const Case cases[] = {
      {"期刊", "National Geographic 2024年5月", "National Geographic"},
      {"期刊", "PC Gamer Issue 12", "PC Gamer Issue"},
      {"杂志", "2024年5月刊", "其他期刊"},  // a leading number alone is no name
      {"期刊", "2024 Summer", "2024 Summer"},
      {"期刊", "4X Gamer", "4X Gamer"},
      {"", "海贼王 01", "海贼王"},
      {"本地图片集", "O'Reilly’s Guide 3", "O'Reilly’s Guide"},
      {"旅行特辑", "  ", "其他期刊"},
      {"Wired", "Anything 2024年5月", "Wired"},
      {" 期刊", "X", " 期刊"},  // not generic: names are compared exactly
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalogSeries(c.magazine, c.title), c.series) << c.magazine << " / " << c.title;
  }
}

TEST(InferCategoryTest, FirstRuleThatAppliesWins) {
  struct Case {
    const char* id;
    const char* format;
    const char* title;
    std::string_view category;
  };
  // Order matters: an issue- id beats any format, and upper-case CBZ beats magazine words while
  // lower-case cbz is not matched. "magazine" must be a whole word in any letter case, and the
  // Chinese magazine words or a year-month pattern count anywhere in the title.
  const Case cases[] = {
      {"issue-42", "画册", "Anything", kMagazines},
      {"b", "CBZ", "月刊 杂志", kComics},
      {"b", "cbz", "Plain", kBooks},
      {"b", "PDF", "The MAGAZINE of Fantasy", kMagazines},
      {"b", "PDF", "Themagazine", kBooks},
      {"b", "PDF", "magazines", kBooks},
      {"b", "EPUB", "读者杂志", kMagazines},
      {"b", "EPUB", "学术期刊选", kMagazines},
      {"b", "TXT", "读者 24年5月", kMagazines},
      {"b", "TXT", "读者 2024年 12月号", kMagazines},
      {"b", "TXT", "三体", kBooks},
  };
  for (const Case& c : cases) {
    StoredBook book{BookFields{.id = c.id, .title = c.title, .format = c.format}};
    EXPECT_EQ(inferCategory(book), c.category) << c.title;
  }
}

TEST(ValidateSeriesNameTest, CleansAndRefuses) {
  EXPECT_EQ(validateSeriesName("ＡＢＣ"), "ABC");
  EXPECT_EQ(validateSeriesName("\u3000 海贼王 \t\n 特别篇 "), "海贼王 特别篇");
  EXPECT_EQ(normalizedName(" ＡＢＣ  Def"), "abc def");

  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "漫";
  EXPECT_EQ(validateSeriesName(sixty), sixty);
  // The emoji is two UTF-16 units, so 59 + 2 = 61 exceeds the limit of 60 although it is only 60
  // code points.
  std::string astral59 = sixty.substr(0, 59 * 3) + "😀";  // 61 UTF-16 units
  // Reserved names are refused after trimming, as the padded copy shows.
  const std::string refused[] = {"",         "  \t ",      sixty + "漫",
                                 astral59,   "未分类作品", " 未分类作品 ",
                                 "未分系列", "全部系列",   "全部子分类"};
  for (const auto& name : refused) {
    auto result = validateSeriesName(name);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().message, kInvalidSeriesName);
  }
}

TEST(AutomaticSeriesNameTest, FallsBackToTheOriginFolder) {
  struct Case {
    std::string_view category;
    const char* title;
    const char* originPath;
    const char* source;
    const char* given;
    const char* series;
  };
  // Books take only the given name, never the title or folder. For comics, when the title yields
  // no series, the parent folder of originPath is used, or of source when originPath is empty; a
  // given name such as "12 - 3" is passed over.
  const Case cases[] = {
      {kBooks, "三体 第2卷", "/x/科幻/三体.pdf", "", "", ""},
      {kBooks, "三体", "", "", "给定", "给定"},
      {kMagazines, "Wired 2024-05", "/m/Wired/w.pdf", "", "", "Wired"},
      {kMagazines, "Ignored", "", "", "Given Name", "Given Name"},
      {kComics, "001", "/comics/One Piece/001", "", "", "One Piece"},
      {kComics, "2024年5月刊", "", "/lib/books/x/漫画集/x.cbz", "", "漫画集"},
      {kComics, "2024年5月刊", "/a/b/c", "", "12 - 3", "b"},
  };
  for (const Case& c : cases) {
    StoredBook book{BookFields{.title = c.title, .category = std::string(c.category)}};
    book.originPath = c.originPath;
    book.source = c.source;
    EXPECT_EQ(automaticSeriesName(book, c.given), c.series) << c.title;
  }
}

TEST(FixedSetsTest, ExtensionsIdsAndCategories) {
  EXPECT_TRUE(isDocumentExtension(".epub"));
  EXPECT_FALSE(isDocumentExtension(".PDF"));  // callers lower-case first
  EXPECT_TRUE(isImageExtension(".avif"));
  EXPECT_FALSE(isImageExtension(".bmp"));
  EXPECT_TRUE(isTopCategory("漫画"));
  EXPECT_FALSE(isTopCategory("小说"));
  EXPECT_TRUE(isBookId("0f8e-ABC_9"));
  // Letters, digits, - and _ pass; empty, slash, space, dot, newline and non-ASCII are refused.
  for (const char* bad : {"", "a/b", "a b", "é", "..", "a\n"}) EXPECT_FALSE(isBookId(bad)) << bad;
}

TEST(CollatorTest, PinyinAndNumericOrder) {
  auto collator = Collator::Create();
  // Create can fail, so the sort only runs with a collator.
  ASSERT_TRUE(collator);
  std::vector<std::string> names = {"page10.jpg", "上海", "page2.jpg", "阿",
                                    "北京",       "Zoo",  "apple"};
  // Digits compare by number value (page2 before page10), and case does not split the Latin names
  // (apple before Zoo).
  std::ranges::sort(names, [&](const auto& a, const auto& b) { return collator->less(a, b); });
  // The Chinese tailoring puts Han characters before the Latin script.
  EXPECT_THAT(names, ::testing::ElementsAre("阿", "北京", "上海", "apple", "page2.jpg",
                                            "page10.jpg", "Zoo"));
}

}  // namespace
}  // namespace vellora::library
