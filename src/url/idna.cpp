// UTS #46 domain to ASCII: mapping, NFC, Punycode and the validity criteria
// (CheckBidi, CheckJoiners) with the URL Standard's options.
#include "url/idna.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "common/utf8.hpp"
#include "url/unicode_tables.hpp"

namespace svg_sift::url {
namespace {

using unicode::BidiClass;
using unicode::JoiningType;
using unicode::Uts46Status;

std::uint8_t range_value(const unicode::Range* table, std::size_t count, char32_t cp) {
  const unicode::Range* end = table + count;
  const unicode::Range* it =
      std::upper_bound(table, end, cp, [](char32_t c, const unicode::Range& r) { return c < r.first; });
  if (it == table) return 0;
  --it;
  return cp <= it->last ? it->value : 0;
}

std::uint8_t combining_class(char32_t cp) {
  return cp < 0x300 ? 0 : range_value(unicode::kCombiningClasses, unicode::kCombiningClassesCount, cp);
}
BidiClass bidi_class(char32_t cp) {
  return static_cast<BidiClass>(range_value(unicode::kBidiClasses, unicode::kBidiClassesCount, cp));
}
JoiningType joining_type(char32_t cp) {
  return static_cast<JoiningType>(range_value(unicode::kJoiningTypes, unicode::kJoiningTypesCount, cp));
}
bool is_mark(char32_t cp) { return range_value(unicode::kMarks, unicode::kMarksCount, cp) != 0; }

const unicode::Uts46Entry& uts46_entry(char32_t cp) {
  const unicode::Uts46Entry* begin = unicode::kUts46Entries;
  const auto before = [](char32_t c, const unicode::Uts46Entry& e) { return c < e.first; };
  const unicode::Uts46Entry* it = std::upper_bound(begin, begin + unicode::kUts46EntryCount, cp, before);
  return *(it - 1);
}

// The host parser hands over valid UTF-8; anything else fails.
std::optional<std::u32string> decode_utf8(std::string_view s) {
  if (!is_valid_utf8(s)) return std::nullopt;
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0, length = 0; i < s.size(); i += length) out += decode_valid_utf8(s.data() + i, length);
  return out;
}

// Hangul syllable arithmetic (https://www.unicode.org/versions/latest/ch03.pdf, 3.12).
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

void decompose(char32_t cp, std::u32string& out) {
  if (cp >= kSBase && cp < kSBase + kSCount) {
    const char32_t s = cp - kSBase;
    out += kLBase + s / kNCount;
    out += kVBase + (s % kNCount) / kTCount;
    if (s % kTCount != 0) out += kTBase + s % kTCount;
    return;
  }
  const unicode::Decomposition* begin = unicode::kDecompositions;
  const unicode::Decomposition* end = begin + unicode::kDecompositionCount;
  const unicode::Decomposition* it = std::lower_bound(
      begin, end, cp, [](const unicode::Decomposition& d, char32_t c) { return d.code_point < c; });
  if (it != end && it->code_point == cp) {
    out.append(unicode::kDecompositionPool + it->offset, it->length);
  } else {
    out += cp;
  }
}

// The primary composite of a canonical pair, or 0.
char32_t compose(char32_t a, char32_t b) {
  if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount) {
    return kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
  }
  if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase && b < kTBase + kTCount) {
    return a + (b - kTBase);
  }
  const unicode::Composition* begin = unicode::kCompositions;
  const unicode::Composition* end = begin + unicode::kCompositionCount;
  const auto less = [](const unicode::Composition& c, std::pair<char32_t, char32_t> key) {
    return c.first != key.first ? c.first < key.first : c.second < key.second;
  };
  const unicode::Composition* it = std::lower_bound(begin, end, std::pair{a, b}, less);
  return it != end && it->first == a && it->second == b ? it->composite : 0;
}

// Punycode parameters (RFC 3492, section 5).
constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                        kInitialN = 128;
constexpr std::uint32_t kMaxInt = 0xFFFFFFFFu;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  return k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
}

constexpr unsigned bit(BidiClass b) { return 1u << static_cast<unsigned>(b); }
constexpr unsigned bits(std::initializer_list<BidiClass> classes) {
  unsigned set = 0;
  for (BidiClass b : classes) set |= bit(b);
  return set;
}
using enum BidiClass;
constexpr unsigned kRtlAllowed = bits({R, AL, AN, EN, ES, CS, ET, ON, BN, NSM});
constexpr unsigned kRtlEnd = bits({R, AL, EN, AN});
constexpr unsigned kLtrAllowed = bits({L, EN, ES, CS, ET, ON, BN, NSM});
constexpr unsigned kLtrEnd = bits({L, EN});

// https://www.rfc-editor.org/rfc/rfc5893#section-2: the six conditions on one label.
bool satisfies_bidi_rule(std::u32string_view label) {
  if (label.empty()) return true;
  const BidiClass first = bidi_class(label.front());
  // 1. The first character must be a character with Bidi property L, R, or AL.
  const bool rtl = first == R || first == AL;
  if (!rtl && first != L) return false;
  // 2. In an RTL label, only characters with the Bidi properties R, AL, AN, EN, ES, CS, ET, ON, BN, or NSM are
  //    allowed. 5. In an LTR label, only characters with the Bidi properties L, EN, ES, CS, ET, ON, BN, or NSM are
  //    allowed.
  const unsigned allowed = rtl ? kRtlAllowed : kLtrAllowed;
  unsigned seen = 0;
  BidiClass last = first;
  for (char32_t cp : label) {
    const BidiClass b = bidi_class(cp);
    if ((allowed & bit(b)) == 0) return false;
    seen |= bit(b);
    if (b != NSM) last = b;
  }
  // 3. The end of an RTL label must be R, AL, EN, or AN, followed by zero or more NSM. 6. The end of an LTR label
  //    must be L or EN, followed by zero or more NSM.
  if ((bit(last) & (rtl ? kRtlEnd : kLtrEnd)) == 0) return false;
  // 4. In an RTL label, if an EN is present, no AN may be present, and vice versa.
  return !rtl || (seen & bits({EN, AN})) != bits({EN, AN});
}

// https://www.rfc-editor.org/rfc/rfc5892#appendix-A.1 and A.2 (ContextJ).
bool satisfies_joiner_rules(std::u32string_view label) {
  constexpr std::uint8_t kVirama = 9;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != 0x200C && label[i] != 0x200D) continue;
    // If Canonical_Combining_Class(Before(cp)) .eq. Virama Then True;
    if (i > 0 && combining_class(label[i - 1]) == kVirama) continue;
    if (label[i] == 0x200D) return false;
    // ZWNJ: (Joining_Type:{L,D})(Joining_Type:T)*\u200C(Joining_Type:T)*(Joining_Type:{R,D})
    std::size_t j = i;
    while (j > 0 && joining_type(label[j - 1]) == JoiningType::T) --j;
    if (j == 0) return false;
    const JoiningType before = joining_type(label[j - 1]);
    if (before != JoiningType::L && before != JoiningType::D) return false;
    std::size_t k = i + 1;
    while (k < label.size() && joining_type(label[k]) == JoiningType::T) ++k;
    if (k == label.size()) return false;
    const JoiningType after = joining_type(label[k]);
    if (after != JoiningType::R && after != JoiningType::D) return false;
  }
  return true;
}

// https://www.unicode.org/reports/tr46/#Validity_Criteria (all but the bidi
// rule, which needs the whole domain), for non-transitional processing with
// CheckHyphens off and CheckJoiners on.
bool is_valid_label(std::u32string_view label, bool was_punycode) {
  // 1. The label must be in Unicode Normalization Form NFC (already so unless it came from Punycode).
  if (was_punycode && to_nfc(label) != label) return false;
  // 2. If not CheckHyphens, the label must not begin with "xn--".
  if (label.size() >= 4 && label.substr(0, 4) == U"xn--") return false;
  // 4. The label must not begin with a combining mark, that is: General_Category=Mark.
  if (!label.empty() && is_mark(label.front())) return false;
  for (char32_t cp : label) {
    // 3. The label must not contain a U+002E ( . ) FULL STOP.
    if (cp == '.') return false;
    // 5. Each code point in the label must only have status valid or deviation (non-transitional).
    const Uts46Status status = uts46_entry(cp).status;
    if (status != Uts46Status::Valid && status != Uts46Status::Deviation) return false;
  }
  // 6. If CheckJoiners, the label must satisify the ContextJ rules.
  return satisfies_joiner_rules(label);
}

bool is_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}

// How many of places 0 to n-1 are counted (a Fenwick tree): counting a place,
// the count below a place, and the place with a given count below it, each in
// time logarithmic in n.
class PlaceCounts {
 public:
  // With `all_counted`, every place starts counted; otherwise none.
  explicit PlaceCounts(std::size_t n, bool all_counted = false) : tree_(n + 1, 0) {
    if (all_counted) {
      for (std::size_t i = 1; i <= n; ++i) tree_[i] = static_cast<std::uint32_t>(i & (~i + 1));
    }
  }
  void add(std::size_t place) { update(place, 1); }
  void remove(std::size_t place) { update(place, ~std::uint32_t{0}); }
  std::uint32_t count_below(std::size_t place) const {
    std::uint32_t sum = 0;
    for (std::size_t i = place; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  // The counted place with exactly `k` counted places below it (k is below
  // the total count).
  std::size_t find(std::uint32_t k) const {
    std::size_t place = 0;
    for (std::size_t step = std::bit_floor(tree_.size() - 1); step != 0; step >>= 1) {
      if (place + step < tree_.size() && tree_[place + step] <= k) {
        place += step;
        k -= tree_[place];
      }
    }
    return place;
  }

 private:
  void update(std::size_t place, std::uint32_t delta) {
    for (std::size_t i = place + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  std::vector<std::uint32_t> tree_;
};

// One step of Punycode decoding: `code_point` inserted at `place` in the
// output as it then stood.
struct Insertion {
  std::uint32_t place;
  char32_t code_point;
};

// The output of a sequence of insertions into `basic`. Seen from the end, the
// last insertion holds its place among all places, and each earlier one its
// place among those that later insertions leave free; the basic code points
// fill the places left over, in order.
std::u32string place_insertions(std::string_view basic, const std::vector<Insertion>& insertions) {
  constexpr char32_t kUnplaced = 0xFFFFFFFF;
  const std::size_t length = basic.size() + insertions.size();
  std::u32string output(length, kUnplaced);
  PlaceCounts free_places(length, true);
  for (std::size_t k = insertions.size(); k-- > 0;) {
    const std::size_t place = free_places.find(insertions[k].place);
    output[place] = insertions[k].code_point;
    free_places.remove(place);
  }
  std::size_t next_basic = 0;
  for (char32_t& c : output) {
    if (c == kUnplaced) c = static_cast<unsigned char>(basic[next_basic++]);
  }
  return output;
}

}  // namespace

std::u32string to_nfc(std::u32string_view input) {
  std::u32string s;
  s.reserve(input.size());
  for (char32_t cp : input) decompose(cp, s);
  // Canonical ordering: a stable sort of each run of non-starters by combining class.
  std::vector<std::uint64_t> keys;
  std::u32string run;
  for (std::size_t i = 0; i < s.size();) {
    if (combining_class(s[i]) == 0) {
      ++i;
      continue;
    }
    // Each key is the class above the place in the run, so sorting the keys
    // sorts by class and keeps the run's order within a class.
    keys.clear();
    std::size_t end = i;
    for (; end < s.size(); ++end) {
      const std::uint8_t cc = combining_class(s[end]);
      if (cc == 0) break;
      keys.push_back(std::uint64_t{cc} << 32 | (end - i));
    }
    if (!std::is_sorted(keys.begin(), keys.end())) {
      std::sort(keys.begin(), keys.end());
      run.assign(s, i, end - i);
      for (std::size_t k = 0; k < keys.size(); ++k) s[i + k] = run[keys[k] & 0xFFFFFFFFu];
    }
    i = end;
  }
  // Canonical composition: a character combines with the last starter unless a
  // character of the same or higher class (or a starter) stands between.
  if (s.empty()) return s;
  std::u32string out;
  out.reserve(s.size());
  out += s[0];
  std::size_t starter = 0;
  int last_class = combining_class(s[0]) == 0 ? 0 : 256;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char32_t cp = s[i];
    const int cc = combining_class(cp);
    if (last_class != 256 && (last_class < cc || last_class == 0)) {
      if (const char32_t composite = compose(out[starter], cp)) {
        out[starter] = composite;
        continue;
      }
    }
    if (cc == 0) {
      starter = out.size();
      last_class = 0;
    } else if (last_class != 256) {
      last_class = cc;
    }
    out += cp;
  }
  return out;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
  // Let b be the number of basic code points before the last delimiter, or 0 if there is none.
  const std::size_t delimiter = input.rfind('-');
  std::size_t basic = 0;
  std::size_t in = 0;
  if (delimiter != std::string_view::npos) {
    for (std::size_t j = 0; j < delimiter; ++j) {
      if (static_cast<unsigned char>(input[j]) >= 0x80) return std::nullopt;
    }
    basic = delimiter;
    in = delimiter + 1;
  }
  // The decoder inserts each code point at place i of the output so far.
  // Inserting into the middle of a string would cost time in proportion to
  // its length each time, so the insertions are recorded and placed at the end.
  std::vector<Insertion> insertions;
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return std::nullopt;
      const char c = input[in++];
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0') + 26;
      } else if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint32_t>(c - 'a');
      } else if (c >= 'A' && c <= 'Z') {
        digit = static_cast<std::uint32_t>(c - 'A');
      } else {
        return std::nullopt;
      }
      if (digit > (kMaxInt - i) / w) return std::nullopt;
      i += digit * w;
      const std::uint32_t t = threshold(k, bias);
      if (digit < t) break;
      if (w > kMaxInt / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto count = static_cast<std::uint32_t>(basic + insertions.size() + 1);
    bias = adapt(i - old_i, count, old_i == 0);
    if (i / count > kMaxInt - n) return std::nullopt;
    n += i / count;
    i %= count;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    insertions.push_back(Insertion{i, static_cast<char32_t>(n)});
    ++i;
  }
  return place_insertions(input.substr(0, basic), insertions);
}

std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string output;
  for (char32_t c : input) {
    if (c < 0x80) output += static_cast<char>(c);
  }
  const auto b = static_cast<std::uint32_t>(output.size());
  std::uint32_t h = b;
  if (b > 0) output += '-';
  // The encoder takes the code points from the smallest up, and each in the
  // order of the input; between two it counts the code points of the input
  // below the current one that lie between them. Those are counted through
  // `below` (the places of every code point smaller than the current one),
  // not by walking the whole input once per distinct code point.
  std::vector<std::pair<char32_t, std::uint32_t>> pending;
  PlaceCounts below(input.size());
  for (std::size_t place = 0; place < input.size(); ++place) {
    if (input[place] < 0x80) {
      below.add(place);
    } else {
      pending.emplace_back(input[place], static_cast<std::uint32_t>(place));
    }
  }
  std::sort(pending.begin(), pending.end());
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  for (std::size_t first = 0; first < pending.size();) {
    const char32_t m = pending[first].first;
    std::size_t last = first;
    while (last < pending.size() && pending[last].first == m) ++last;
    if (m - n > (kMaxInt - delta) / (h + 1)) return std::nullopt;
    delta += (m - n) * (h + 1);
    n = m;
    std::size_t from = 0;
    for (std::size_t j = first; j < last; ++j) {
      const std::size_t place = pending[j].second;
      // Each code point below n on the way increments delta; failing on overflow.
      const std::uint32_t passed = below.count_below(place) - below.count_below(from);
      if (passed > kMaxInt - delta) return std::nullopt;
      delta += passed;
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        const std::uint32_t digit = t + (q - t) % (kBase - t);
        output += static_cast<char>(digit < 26 ? 'a' + digit : '0' + digit - 26);
        q = (q - t) / (kBase - t);
      }
      output += static_cast<char>(q < 26 ? 'a' + q : '0' + q - 26);
      bias = adapt(delta, h + 1, h == b);
      delta = 0;
      ++h;
      from = place + 1;
    }
    const std::uint32_t passed = below.count_below(input.size()) - below.count_below(from);
    if (passed > kMaxInt - delta) return std::nullopt;
    delta += passed;
    for (std::size_t j = first; j < last; ++j) below.add(pending[j].second);
    ++delta;
    ++n;
    first = last;
  }
  return output;
}

bool unicode_to_ascii(std::string_view domain, std::string& out) {
  const auto input = decode_utf8(domain);
  if (!input) return false;
  // https://www.unicode.org/reports/tr46/#Processing
  // 1. Map: each code point by its status (deviations kept: non-transitional).
  std::u32string mapped;
  mapped.reserve(input->size());
  for (char32_t cp : *input) {
    const unicode::Uts46Entry& entry = uts46_entry(cp);
    switch (entry.status) {
      case Uts46Status::Ignored:
        break;
      case Uts46Status::Mapped:
        mapped.append(unicode::kUts46Mappings + entry.mapping_offset, entry.mapping_length);
        break;
      case Uts46Status::Disallowed:  // left in place; the validity criteria refuse it
      case Uts46Status::Valid:
      case Uts46Status::Deviation:
        mapped += cp;
        break;
    }
  }
  // 2. Normalize the domain name string to Unicode Normalization Form C.
  const std::u32string normalized = to_nfc(mapped);
  // 3. Break the string into labels at U+002E ( . ) FULL STOP.
  // 4. Convert/Validate the labels.
  std::vector<std::u32string> labels;
  bool bidi_domain = false;
  for (std::size_t start = 0;;) {
    const std::size_t dot = normalized.find(U'.', start);
    std::u32string label = normalized.substr(start, dot == std::u32string::npos ? std::u32string::npos : dot - start);
    bool was_punycode = false;
    if (label.size() >= 4 && label.compare(0, 4, U"xn--") == 0) {
      // If the label contains any non-ASCII code point, record that there was an error.
      if (!is_ascii(label)) return false;
      std::string ascii(label.begin() + 4, label.end());
      // Attempt to convert the rest of the label to Unicode according to Punycode.
      auto decoded = punycode_decode(ascii);
      if (!decoded) return false;
      // If the label is empty, or if the label contains only ASCII code points, record that there was an error.
      if (decoded->empty() || is_ascii(*decoded)) return false;
      label = std::move(*decoded);
      was_punycode = true;
    }
    if (!is_valid_label(label, was_punycode)) return false;
    for (char32_t cp : label) {
      const BidiClass b = bidi_class(cp);
      bidi_domain = bidi_domain || b == BidiClass::R || b == BidiClass::AL || b == BidiClass::AN;
    }
    labels.push_back(std::move(label));
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }
  // 7. If CheckBidi, and if the domain name is a Bidi domain name, then the label must satisfy the Bidi Rule.
  if (bidi_domain) {
    for (const std::u32string& label : labels) {
      if (!satisfies_bidi_rule(label)) return false;
    }
  }
  // https://www.unicode.org/reports/tr46/#ToASCII: labels with non-ASCII code points become "xn--" Punycode.
  std::string result;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i != 0) result += '.';
    if (is_ascii(labels[i])) {
      for (char32_t cp : labels[i]) result += static_cast<char>(cp);
    } else {
      const auto encoded = punycode_encode(labels[i]);
      if (!encoded) return false;
      result += "xn--";
      result += *encoded;
    }
  }
  out += result;
  return true;
}

}  // namespace svg_sift::url
