// The order a start tag's kept attributes are written in: byte order of their
// local names, stable, found through keys so that no attribute is copied.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/byte_block.hpp"
#include "filter/attribute_policy.hpp"
#include "xml/event.hpp"

namespace svg_sift::filter {

// A kept attribute's place in the byte order of local names: the first
// eight bytes of its local name (name_order_key), which mostly settle the
// order without a look at the names, and its place in the list, which breaks
// ties as a stable sort would.
struct SortKey {
  std::uint64_t prefix;
  std::uint32_t index;
};

// A kept attribute of the attribute table, for sort_by_rank: its entry's
// order_rank in the high byte, its place in the list in the low one.
using RankKey = std::uint16_t;

// The most attributes whose places fit in the low byte.
inline constexpr std::size_t kMaxRankedAttributes = 256;

constexpr RankKey rank_key(std::uint8_t rank, std::size_t index) {
  return static_cast<RankKey>(rank << 8 | index);
}

namespace attribute_order {

// Eight bytes of `name` from `from` on as one number, most significant first
// and padded with zeros.
inline std::uint64_t name_bytes(std::string_view name, std::size_t from) {
  return name.size() > from ? name_order_key(name.substr(from)) : 0;
}

// key_less for keys alike in their first eight bytes, as those of
// data-item1 and data-item2 are; out of line, as few keys are.
SVG_SIFT_NOINLINE inline bool tied_key_less(const SortKey& a, const SortKey& b,
                                            std::span<const xml::XmlAttribute> list) {
  // The next eight bytes, in the same way, mostly settle it without a call
  // to compare the whole names.
  const std::string_view x = list[a.index].name.local;
  const std::string_view y = list[b.index].name.local;
  const std::uint64_t x_next = name_bytes(x, 8);
  const std::uint64_t y_next = name_bytes(y, 8);
  if (x_next != y_next) return x_next < y_next;
  const int order = x.compare(y);
  if (order != 0) return order < 0;
  return a.index < b.index;
}

// Whether the attribute keyed `a` comes before the one keyed `b` in `list`.
// Inline: the first eight bytes settle nearly every comparison.
SVG_SIFT_ALWAYS_INLINE bool key_less(const SortKey& a, const SortKey& b, std::span<const xml::XmlAttribute> list) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  return tied_key_less(a, b, list);
}

// Sorts the `n` keys from `k` by `less`, of which the first `sorted` are in
// order already: the usual handful by insertion, a long list by std::sort.
template <typename Key, typename Less>
SVG_SIFT_ALWAYS_INLINE void sort_keys(Key* k, std::size_t n, Less less, std::size_t sorted = 1) {
  if (n <= 24) {
    for (std::size_t i = sorted; i < n; ++i) {
      const Key item = k[i];
      std::size_t j = i;
      for (; j > 0 && less(item, k[j - 1]); --j) k[j] = k[j - 1];
      k[j] = item;
    }
  } else {
    std::sort(k, k + n, less);
  }
}

}  // namespace attribute_order

// Stable sort of `list` by local name, through `keys`, the keys of its
// attributes in list order, into `order`, which points at each attribute
// in sorted order and has room for them all (filter_throughput:
// std::stable_sort of the attributes takes 9.4% more instructions on the
// corpus). The usual handful of keys takes an insertion sort, a long list
// std::sort. The writer takes the list through the order, so no attribute
// is copied.
inline void sort_by_local_name(std::span<const xml::XmlAttribute> list, std::span<SortKey> keys,
                               const xml::XmlAttribute** order) {
  const std::size_t n = list.size();
  SortKey* const k = keys.data();
  attribute_order::sort_keys(
      k, n, [list](const SortKey& a, const SortKey& b) { return attribute_order::key_less(a, b, list); });
  for (std::size_t i = 0; i < n; ++i) order[i] = &list[k[i].index];
}

// sort_by_local_name's order for a list whose names are all in the attribute
// table, with `keys` made by rank_key in list order: the ranks, one byte
// each, settle every comparison with no look at the names. Answers false,
// with `order` untouched, when the list already stands in that order; else
// sorts `keys` and fills `order`. At most kMaxRankedAttributes keys.
// peer_throughput filter on the corpus (callgrind): 2.1 million instructions a pass fewer than sort_by_local_name.
inline bool sort_by_rank(std::span<const xml::XmlAttribute> list, std::span<RankKey> keys,
                         const xml::XmlAttribute** order) {
  const std::size_t n = keys.size();
  RankKey* const k = keys.data();
  std::size_t rising = 1;
  while (rising < n && k[rising - 1] < k[rising]) ++rising;
  if (rising >= n) return false;
  attribute_order::sort_keys(k, n, [](RankKey a, RankKey b) { return a < b; }, rising);
  for (std::size_t i = 0; i < n; ++i) order[i] = &list[k[i] & 0xFF];
  return true;
}

}  // namespace svg_sift::filter
