// Every document in tests/regressions, each named after a fault the fuzzers or
// the invariant tests found: it filters, and its output is a fixed point.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "filter/mime_allowlist.hpp"
#include "filter/svg_filter.hpp"

namespace svg_sift::filter {
namespace {

// Gathers only .svg files directly inside the regressions folder beside the test data. The
// iterator does not descend into subfolders, and its order is unspecified.
std::vector<std::filesystem::path> regression_documents() {
  std::vector<std::filesystem::path> paths;
  const std::filesystem::path folder = std::filesystem::path(SVG_SIFT_TEST_DATA) / ".." / "regressions";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".svg") paths.push_back(entry.path());
  }
  return paths;
}

TEST(Regressions, EveryDocumentFiltersToAFixedPoint) {
  const auto paths = regression_documents();
  // Without this check, an empty folder would make the test pass without checking anything.
  ASSERT_FALSE(paths.empty());
  // Each document runs once with no hook and once with an allowlist, so data: URLs are both
  // dropped and kept.
  for (bool with_allowlist : {false, true}) {
    SvgFilter filter;
    if (with_allowlist) {
      filter.set_data_url_hook(std::make_unique<MimeAllowlistHook>(
          DataUrlMimeAllowlist{{"image", {"png", "svg+xml"}}, {"text", {"plain"}}}));
    }
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      // Read in binary, so the exact bytes reach the filter.
      const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      std::string first;
      ASSERT_TRUE(filter.filter_document(input, first).ok) << path;
      std::string second;
      // The output must itself filter, and then come back byte for byte the same.
      ASSERT_TRUE(filter.filter_document(first, second).ok) << path << "\n" << first;
      EXPECT_EQ(second, first) << path;
    }
  }
}

}  // namespace
}  // namespace svg_sift::filter
