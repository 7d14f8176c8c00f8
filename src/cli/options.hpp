// The command line of svg-sift: its options, their checks and the help text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/explain.hpp"
#include "filter/mime_allowlist.hpp"

namespace svg_sift::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // an input failed, or --check found a file to change
constexpr int kExitUsage = 2;

constexpr std::string_view kStdinName = "-";

struct Options {
  std::optional<std::string> output;
  bool in_place = false;
  bool recursive = false;
  bool check = false;
  bool diff = false;
  bool explain = false;
  bool quiet = false;
  bool verbose = false;
  bool default_excludes = true;
  bool help = false;
  bool version = false;
  std::optional<ExplainFormat> format;
  unsigned jobs = 0;  // 0: one per core
  std::vector<std::string> excludes;
  filter::DataUrlMimePairs keep_data;
  std::vector<std::string> inputs;

  // Whether results go to files (-i, or -o with -r), not to standard output.
  bool writes_files() const { return in_place || (recursive && output.has_value()); }
  // Whether the run reports on inputs instead of writing filtered documents.
  bool reports_only() const { return check || diff; }
};

extern const std::string_view kUsageLine;
extern const std::string_view kHelp;

// Fills `options`; answers the message of a usage error, if any.
std::optional<std::string> parse_arguments(int argc, const char* const* argv, Options& options);

// Why a --keep-data value can never match, or nullopt when it can: the
// value is compared byte for byte with the lower-case type/subtype that the
// data: URL processor gives.
std::optional<std::string> keep_data_problem(std::string_view value);

}  // namespace svg_sift::cli
