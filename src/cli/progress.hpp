// The progress line svg-sift keeps on a terminal's standard error, and the
// summary line that ends a run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace svg_sift::cli {

// "12.3 MiB", "512 B".
std::string size_text(std::uint64_t bytes);

// One line on standard error, rewritten in place with \r, that shows files
// done of total, bytes and failures. Used only on a terminal and only when
// results go to files, so it never meets the output. Error lines first wipe
// it, and it is drawn again at the next update. Safe to call from several
// threads.
class Progress {
 public:
  Progress(bool enabled, std::size_t total_files, std::uint64_t total_bytes)
      : enabled_(enabled), total_files_(total_files), total_bytes_(total_bytes) {}

  void file_done(std::uint64_t bytes, bool failed);
  void report(std::string_view lines);
  void finish();
  bool enabled() const { return enabled_; }

 private:
  void draw(bool force);
  void wipe();

  std::mutex mutex_;
  bool enabled_;
  std::size_t total_files_;
  std::uint64_t total_bytes_;
  std::size_t done_files_ = 0;
  std::uint64_t done_bytes_ = 0;
  std::size_t failures_ = 0;
  std::size_t shown_ = 0;
  std::size_t drawn_files_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace svg_sift::cli
