// The progress line on a terminal, redrawn at most ten times a second.
#include "cli/progress.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "cli/files.hpp"

namespace svg_sift::cli {

// Divides by 1024 until the value is below 1024 or the unit is TiB, the largest. For example, 1536
// gives "1.5 KiB". Plain bytes are printed from the integer rather than the double, so 1023 gives
// "1023 B".
std::string size_text(std::uint64_t bytes) {
  constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

// Counts are updated even when the redraw is throttled. The forced draw on the last file makes the
// line end at total_files_ of total_files_.
void Progress::file_done(std::uint64_t bytes, bool failed) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  ++done_files_;
  done_bytes_ += bytes;
  if (failed) ++failures_;
  draw(done_files_ == total_files_);
}

// Locks even when disabled, so concurrent reports are serialized; wipe then does nothing and the
// lines go straight out.
void Progress::report(std::string_view lines) {
  std::lock_guard lock(mutex_);
  wipe();
  write_standard_error(lines);
}

void Progress::finish() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  // Draws once more if nothing was shown yet, or if files finished inside the 100 ms window. The
  // newline then leaves the line in place above whatever is printed next.
  if (shown_ == 0 || drawn_files_ != done_files_) draw(true);
  if (shown_ > 0) write_standard_error("\n");
  shown_ = 0;
}

void Progress::draw(bool force) {
  const auto now = std::chrono::steady_clock::now();
  // Redraws at most every 100 ms, but always when forced or when nothing is shown, as after a
  // wipe.
  if (!force && shown_ > 0 && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  char text[160];
  const int n = std::snprintf(text, sizeof text, "%zu/%zu files, %s of %s, %zu failed", done_files_, total_files_,
                              size_text(done_bytes_).c_str(), size_text(total_bytes_).c_str(), failures_);
  std::string line = "\r";
  // snprintf returns the untruncated length, so n is clamped to what text actually holds.
  line.append(text, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1)));
  const std::size_t length = line.size() - 1;
  // Pads with spaces to cover a longer previous line; length excludes the leading \r. For example,
  // shown_ 40 and a new 36-byte line add 4 spaces.
  if (length < shown_) line.append(shown_ - length, ' ');
  write_standard_error(line);
  shown_ = length;
  drawn_files_ = done_files_;
}

void Progress::wipe() {
  if (!enabled_ || shown_ == 0) return;
  // A \r, then shown_ spaces, then a \r blanks the line and returns the cursor, so the report
  // starts at column 0.
  std::string blank(shown_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  write_standard_error(blank);
  shown_ = 0;
}

}  // namespace svg_sift::cli
