// Unified diffs of a file's bytes before and after filtering, for --diff.
#pragma once

#include <string>
#include <string_view>

namespace svg_sift::cli {

// Appends the unified diff (three lines of context) that turns `before`
// into `after` to `out`, headed by `label` on both sides; nothing when they
// are equal. The search for the shortest edit is bounded by a budget
// linear in the number of lines; past it the rest is shown as one change,
// still a correct diff, only not the smallest.
void unified_diff(std::string_view label, std::string_view before, std::string_view after, std::string& out);

}  // namespace svg_sift::cli
