// The pieces of the desktop shell that need GTK but no display.

#include "shell/gtk/gtk_support.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

namespace vellora::shell {
namespace {

bool filterShows(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST(FileFilterTest, ExtensionsMatchWithoutRegardToCase) {
  GtkFileFilter* filter = g_object_ref_sink(
      newFileFilter({.title = "Import", .filterName = "Books", .patterns = {"*.pdf", "*.jpeg"}}));
  struct Case {
    const char* name;
    bool shown;
  };
  const Case cases[] = {
      {"report.pdf", true}, {"Report.PDF", true}, {"IMG_0001.JPEG", true},   {"photo.JpEg", true},
      {"notes.txt", false}, {"pdf", false},       {"Report.PDF.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(filterShows(filter, c.name), c.shown) << c.name;
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Books");
  g_object_unref(filter);
}

TEST(FileFilterTest, OnlyLettersBecomeClasses) {
  EXPECT_EQ(caseInsensitiveGlob("*.md"), "*.[mM][dD]");
  EXPECT_EQ(caseInsensitiveGlob("*.woff2"), "*.[wW][oO][fF][fF]2");
}

TEST(GpuDrawingTest, NeedsARenderNodeAndNoForcedSoftware) {
  struct Case {
    std::vector<const char*> devices;
    const char* forced;  // LIBGL_ALWAYS_SOFTWARE, or null when unset
    bool gpu;
  };
  const Case cases[] = {
      {{"card0", "renderD128"}, nullptr, true},
      {{"renderD129"}, "0", true},
      {{"card0"}, nullptr, false},  // a display controller alone draws nothing
      {{}, nullptr, false},
      {{"renderD128"}, "1", false},
      {{"renderD128"}, "true", false},
  };
  for (const Case& c : cases) {
    testing::TempDir dri;
    for (const char* device : c.devices) std::ofstream(dri / device).put('\n');
    c.forced != nullptr ? setenv("LIBGL_ALWAYS_SOFTWARE", c.forced, 1)
                        : unsetenv("LIBGL_ALWAYS_SOFTWARE");
    EXPECT_EQ(gpuDrawing(dri.path()), c.gpu)
        << c.devices.size() << " devices, forced " << (c.forced ? c.forced : "unset");
  }
  unsetenv("LIBGL_ALWAYS_SOFTWARE");
  EXPECT_FALSE(gpuDrawing("/nonexistent/dri"));
}

}  // namespace
}  // namespace vellora::shell
