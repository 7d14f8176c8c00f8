// Where the views a run hands to its observer lie in the document.
#include "filter/observer.hpp"

#include <algorithm>
#include <cstdint>

namespace svg_sift::filter {

bool FilterObserver::contains(std::string_view text, std::string_view view) {
  // Compared as numbers: the views may point into unrelated objects.
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const auto at = reinterpret_cast<std::uintptr_t>(view.data());
  return text.data() != nullptr && at >= begin && at - begin <= text.size();
}

std::size_t FilterObserver::offset_or(std::string_view view, std::size_t fallback) const {
  if (!contains(document_, view)) return fallback;
  return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(view.data()) -
                                  reinterpret_cast<std::uintptr_t>(document_.data()));
}

std::size_t FilterObserver::offset_of(std::string_view view) const {
  if (contains(document_, view)) return offset_or(view, anchor_);
  if (sheet_pieces_.empty() || !contains(sheet_, view)) return anchor_;
  const auto at = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(view.data()) -
                                           reinterpret_cast<std::uintptr_t>(sheet_.data()));
  // The last piece that starts at or before `at`.
  auto piece = std::upper_bound(sheet_pieces_.begin(), sheet_pieces_.end(), at,
                                [](std::size_t offset, const SheetPiece& p) { return offset < p.sheet_offset; });
  if (piece == sheet_pieces_.begin()) return anchor_;
  --piece;
  return piece->exact ? piece->document_offset + (at - piece->sheet_offset) : piece->document_offset;
}

}  // namespace svg_sift::filter
