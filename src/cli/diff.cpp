// Unified diffs: lines numbered by content, Myers' shortest edit script
// within a linear budget, hunks with three lines of context.
#include "cli/diff.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "common/limits.hpp"

namespace svg_sift::cli {

namespace {

constexpr std::size_t kContext = 3;

// Lines with their "\n", the last one without it if the text has none.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// One number per distinct line, so that the search compares numbers: the
// lines are sorted once (no hash a document could aim collisions at).
void number_lines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                  std::vector<std::uint32_t>& ids_a, std::vector<std::uint32_t>& ids_b) {
  std::vector<std::string_view> all(a);
  all.insert(all.end(), b.begin(), b.end());
  std::vector<std::uint32_t> order(all.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&all](std::uint32_t x, std::uint32_t y) { return all[x] < all[y]; });
  std::vector<std::uint32_t> ids(all.size());
  std::uint32_t id = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && all[order[i]] != all[order[i - 1]]) ++id;
    ids[order[i]] = id;
  }
  ids_a.assign(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(a.size()));
  ids_b.assign(ids.begin() + static_cast<std::ptrdiff_t>(a.size()), ids.end());
}

enum class Op : std::uint8_t { Keep, Remove, Add };

// https://doi.org/10.1007/BF01840446 (Myers 1986), the greedy forward search
// with each round's furthest reaching points kept for the way back. Answers
// false when the work passes `budget`.
bool shortest_edit(const std::uint32_t* a, std::size_t n, const std::uint32_t* b, std::size_t m, std::size_t budget,
                   std::vector<Op>& ops) {
  const auto N = static_cast<std::ptrdiff_t>(n);
  const auto M = static_cast<std::ptrdiff_t>(m);
  const std::ptrdiff_t max = N + M;
  // v[k + offset]: the furthest x on diagonal k.
  const std::ptrdiff_t offset = max + 1;
  std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * max + 3), 0);
  std::vector<std::vector<std::ptrdiff_t>> trace;
  std::size_t work = 0;
  std::ptrdiff_t found = -1;
  for (std::ptrdiff_t d = 0; d <= max && found < 0; ++d) {
    // Round d's state before it runs: diagonals -d+1 .. d-1, of round d-1.
    trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = (k == -d || (k != d && v[k - 1 + offset] < v[k + 1 + offset])) ? v[k + 1 + offset]
                                                                                      : v[k - 1 + offset] + 1;
      std::ptrdiff_t y = x - k;
      while (x < N && y < M && a[x] == b[y]) {
        ++x;
        ++y;
        ++work;
      }
      v[k + offset] = x;
      if (++work > budget) return false;
      if (x >= N && y >= M) {
        found = d;
        break;
      }
    }
  }
  // Back from (n, m) through the rounds.
  std::vector<Op> reversed;
  std::ptrdiff_t x = N;
  std::ptrdiff_t y = M;
  for (std::ptrdiff_t d = found; d > 0; --d) {
    const std::vector<std::ptrdiff_t>& before = trace[static_cast<std::size_t>(d)];
    // before[i] is diagonal i - d of round d - 1's result.
    const auto at = [&before, d](std::ptrdiff_t k) { return before[static_cast<std::size_t>(k + d)]; };
    const std::ptrdiff_t k = x - y;
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    const std::ptrdiff_t prev_k = down ? k + 1 : k - 1;
    const std::ptrdiff_t prev_x = at(prev_k);
    const std::ptrdiff_t prev_y = prev_x - prev_k;
    while (x > prev_x + (down ? 0 : 1) && y > prev_y + (down ? 1 : 0)) {
      reversed.push_back(Op::Keep);
      --x;
      --y;
    }
    reversed.push_back(down ? Op::Add : Op::Remove);
    x = prev_x;
    y = prev_y;
  }
  while (x > 0 && y > 0) {
    reversed.push_back(Op::Keep);
    --x;
    --y;
  }
  ops.insert(ops.end(), reversed.rbegin(), reversed.rend());
  return true;
}

void append_range(std::size_t start, std::size_t count, std::string& out) {
  // An empty range names the line before it; a range of one has no count.
  out += std::to_string(count == 0 ? start : start + 1);
  if (count != 1) {
    out += ',';
    out += std::to_string(count);
  }
}

void append_line(char mark, std::string_view line, std::string& out) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

void unified_diff(std::string_view label, std::string_view before, std::string_view after, std::string& out) {
  if (before == after) return;
  const std::vector<std::string_view> a = split_lines(before);
  const std::vector<std::string_view> b = split_lines(after);
  std::vector<std::uint32_t> ids_a;
  std::vector<std::uint32_t> ids_b;
  number_lines(a, b, ids_a, ids_b);

  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && ids_a[prefix] == ids_b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         ids_a[a.size() - 1 - suffix] == ids_b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  std::vector<Op> ops(prefix, Op::Keep);
  const std::size_t n = a.size() - prefix - suffix;
  const std::size_t m = b.size() - prefix - suffix;
  const std::size_t budget = limits::kDiffWorkPerLine * (n + m) + limits::kDiffWorkPerLine;
  if (!shortest_edit(ids_a.data() + prefix, n, ids_b.data() + prefix, m, budget, ops)) {
    ops.resize(prefix);
    ops.insert(ops.end(), n, Op::Remove);
    ops.insert(ops.end(), m, Op::Add);
  }
  ops.insert(ops.end(), suffix, Op::Keep);

  out += "--- ";
  out += label;
  out += "\n+++ ";
  out += label;
  out += '\n';
  // Hunks: each change with the context around it; changes closer than twice
  // the context share a hunk.
  std::size_t i = 0;
  std::size_t counted = 0;
  std::size_t line_a = 0;
  std::size_t line_b = 0;
  while (i < ops.size()) {
    while (i < ops.size() && ops[i] == Op::Keep) ++i;
    if (i == ops.size()) break;
    const std::size_t first_change = i;
    std::size_t last_change = i;
    for (std::size_t j = i; j < ops.size(); ++j) {
      if (ops[j] != Op::Keep) {
        last_change = j;
      } else if (j - last_change > 2 * kContext) {
        break;
      }
    }
    const std::size_t begin = first_change >= kContext ? first_change - kContext : 0;
    const std::size_t end = std::min(ops.size(), last_change + 1 + kContext);
    // Line positions at the hunk's start, carried on from the hunk before.
    for (; counted < begin; ++counted) {
      if (ops[counted] != Op::Add) ++line_a;
      if (ops[counted] != Op::Remove) ++line_b;
    }
    std::size_t count_a = 0;
    std::size_t count_b = 0;
    for (std::size_t j = begin; j < end; ++j) {
      if (ops[j] != Op::Add) ++count_a;
      if (ops[j] != Op::Remove) ++count_b;
    }
    out += "@@ -";
    append_range(line_a, count_a, out);
    out += " +";
    append_range(line_b, count_b, out);
    out += " @@\n";
    std::size_t ia = line_a;
    std::size_t ib = line_b;
    for (std::size_t j = begin; j < end; ++j) {
      switch (ops[j]) {
        case Op::Keep: append_line(' ', a[ia++], out); ++ib; break;
        case Op::Remove: append_line('-', a[ia++], out); break;
        case Op::Add: append_line('+', b[ib++], out); break;
      }
    }
    i = end;
  }
}

}  // namespace svg_sift::cli
