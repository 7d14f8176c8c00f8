// Checks that the cost of a run grows in proportion to its input: four times
// the input must cost about four times the processor time, not sixteen; and
// builds such inputs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <string_view>

namespace svg_sift::testing {

inline std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// Processor time, not wall time: on a loaded machine the wall clock also
// counts the time the test waited for a core.
template <class Run>
double cpu_seconds(Run&& run) {
  const std::clock_t start = std::clock();
  run();
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// `run` answers whether its input was accepted; `small` and `large` (about
// four times `small`) must both be.
template <class Run>
void expect_linear(Run&& run, const std::string& small, const std::string& large) {
  bool ok_small = false;
  bool ok_large = false;
  const auto time = [&](const std::string& input, bool& ok) { return cpu_seconds([&] { ok = run(input); }); };
  // The best of three runs each, so that a moment of load on a shared machine
  // is not read as growth.
  double t_small = time(small, ok_small);
  double t_large = time(large, ok_large);
  for (int round = 0; round < 2; ++round) {
    t_small = std::min(t_small, time(small, ok_small));
    t_large = std::min(t_large, time(large, ok_large));
  }
  EXPECT_TRUE(ok_small);
  EXPECT_TRUE(ok_large);
  EXPECT_LT(t_large, 10 * t_small + 0.05) << t_small << " s then " << t_large << " s";
}

}  // namespace svg_sift::testing
