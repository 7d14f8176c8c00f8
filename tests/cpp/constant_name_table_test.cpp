// The compile-time name table: every entry is found with its own value, names
// the hash only partly covers are told apart, and the builder refuses a set
// it cannot place.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "common/constant_name_table.hpp"

namespace svg_sift {
namespace {

using namespace std::string_view_literals;

struct Entry {
  std::string_view name;
  int value = 0;
};

// Every length the hash reads differently (1-3, 4-7, 8-16, longer), names
// sharing their first and last eight bytes, and names alike but for case.
constexpr std::array<Entry, 14> kEntries{{
    {"a", 1},
    {"ab", 2},
    {"abc", 3},
    {"abcd", 4},
    {"abcdefg", 5},
    {"abcdefgh", 6},
    {"abcdefghijklmnop", 7},
    {"stroke-dasharray", 8},
    {"stroke-dashoffset", 9},
    {"aaaaaaaa-x-bbbbbbbb", 10},
    {"aaaaaaaa-xy-bbbbbbbb", 11},
    {"mpath", 12},
    {"mPath", 13},
    {"A", 14},
}};

constexpr auto kTable = build_constant_name_table<64, 16>(kEntries);
static_assert(kTable.complete);

TEST(ConstantNameTable, FindsEveryEntryWithItsValue) {
  for (const Entry& entry : kEntries) {
    const Entry* found = kTable.find(entry.name);
    ASSERT_NE(found, nullptr) << entry.name;
    EXPECT_EQ(found->value, entry.value) << entry.name;
  }
}

// Read at run time, through a pointer the compiler cannot see through: the
// table as built into the program, which is what GCC 12 got wrong, not as
// the compiler evaluates it.
TEST(ConstantNameTable, FreeSlotsMatchNoNameAsBuilt) {
  const auto* volatile table = &kTable;
  EXPECT_TRUE(table->free_slots_match_no_name());
}

TEST(ConstantNameTable, FindsNothingElse) {
  const std::string long_name(1000, 'a');
  for (std::string_view name : {""sv, "b"sv, "B"sv, "abcde"sv, "abcdefgh "sv, "Abcdefgh"sv, "abcdefghijklmnoP"sv,
                                "stroke-dashoffseT"sv, "aaaaaaaa-z-bbbbbbbb"sv, "aaaaaaaa-xz-bbbbbbbb"sv, "MPATH"sv,
                                "a\0"sv, std::string_view(long_name)}) {
    EXPECT_EQ(kTable.find(name), nullptr) << name;
  }
}

// The builder refuses names longer than sixteen bytes that are alike in
// length and in their first and last eight (one hash for both under every
// seed), and a name listed twice.
constexpr std::array<Entry, 2> kSameHash{{{"aaaaaaaa-x-bbbbbbbb", 1}, {"aaaaaaaa-y-bbbbbbbb", 2}}};
static_assert(!build_constant_name_table<64, 16>(kSameHash).complete);
constexpr std::array<Entry, 2> kDuplicate{{{"rect", 1}, {"rect", 2}}};
static_assert(!build_constant_name_table<64, 16>(kDuplicate).complete);

}  // namespace
}  // namespace svg_sift
