// The reader's buffer for a run of character data it must own, and the short
// copy it fills it with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/byte_block.hpp"

namespace svg_sift::xml {

// Copies the first and the last sizeof(Word) bytes of `n`, which together
// cover all of them when n is at most twice that.
template <class Word>
SVG_SIFT_ALWAYS_INLINE void copy_head_and_tail(char* to, const char* from, std::size_t n) {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// Copies `n` bytes between buffers that do not overlap; up to sixteen bytes
// (the usual reference or short replacement text) with two overlapping loads
// and stores instead of a call into the library.
SVG_SIFT_ALWAYS_INLINE void copy_piece(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    copy_head_and_tail<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    copy_head_and_tail<std::uint32_t>(to, from, n);
  } else if (n > 0) {
    const char first = from[0];
    const char middle = from[n / 2];
    const char last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

// The pending run's own copy, made once the run can no longer be a view of
// the input: it grows by doubling and takes pieces through copy_piece.
class TextBuffer {
 public:
  std::string_view view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }
  void assign(const char* p, std::size_t n) {
    size_ = 0;
    append(p, n);
  }
  void append(const char* p, std::size_t n) {
    copy_piece(room(n), p, n);
    added(n);
  }
  // Where the next `n` bytes go; added(n) then counts them.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  void added(std::size_t n) { size_ += n; }
  // A run that outgrows kLargeRun bytes grows at once to `bytes` (the
  // document's size: what one run can hold unless entities add to it), not
  // by doubling: a run of megabytes then costs one allocation, and no copy
  // of all it holds at each doubling. Pages never written are never touched.
  void expect_at_most(std::size_t bytes) { expected_ = bytes; }

  // Empties the buffer, releasing its storage when that is above `keep` bytes.
  void clear_or_release(std::size_t keep) {
    if (capacity_ > keep) {
      data_.reset();
      capacity_ = 0;
    }
    size_ = 0;
  }

 private:
  static constexpr std::size_t kLargeRun = std::size_t{1} << 20;

  void grow(std::size_t n) {
    std::size_t capacity = std::max({2 * capacity_, size_ + n, std::size_t{64}});
    if (capacity > kLargeRun) capacity = std::max(capacity, expected_);
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t expected_ = 0;
};

}  // namespace svg_sift::xml
