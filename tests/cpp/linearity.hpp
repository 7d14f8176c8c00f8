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

// `large` does about four times the work of `small`, and must cost about four
// times its processor time, not sixteen. The best of three runs each, so that
// a moment of load on a shared machine is not read as growth.
template <class Small, class Large>
void expect_linear_work(Small&& small, Large&& large) {
  double t_small = cpu_seconds(small);
  double t_large = cpu_seconds(large);
  for (int round = 0; round < 2; ++round) {
    t_small = std::min(t_small, cpu_seconds(small));
    t_large = std::min(t_large, cpu_seconds(large));
  }
  EXPECT_LT(t_large, 10 * t_small + 0.05) << t_small << " s then " << t_large << " s";
}

// `run` answers whether its input was accepted; `small` and `large` (about
// four times `small`) must both be.
template <class Run>
void expect_linear(Run&& run, const std::string& small, const std::string& large) {
  bool ok_small = false;
  bool ok_large = false;
  expect_linear_work([&] { ok_small = run(small); }, [&] { ok_large = run(large); });
  EXPECT_TRUE(ok_small);
  EXPECT_TRUE(ok_large);
}

}  // namespace svg_sift::testing
