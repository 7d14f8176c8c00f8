// Host parser: IPv4 with its number forms, IPv6, opaque hosts and domains.
#include "url/host.hpp"

#include <cstddef>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "url/idna.hpp"
#include "url/percent_encode.hpp"

namespace svg_sift::url {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Any IPv4 number above this fails whatever its place, so parsing saturates
// here rather than overflowing.
constexpr std::uint64_t kIpv4NumberCap = std::uint64_t{1} << 40;

struct Ipv4Number {
  std::uint64_t value;
  bool valid;
};

// https://url.spec.whatwg.org/#ipv4-number-parser
Ipv4Number parse_ipv4_number(std::string_view input) {
  // If input is the empty string, then return failure.
  if (input.empty()) return {0, false};
  unsigned radix = 10;
  // If input contains at least two code points and the first two code points are either "0X" or "0x"...
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // Otherwise, if input contains at least two code points and the first code point is U+0030 (0)...
    input.remove_prefix(1);
    radix = 8;
  }
  // If input is the empty string, then return (0, true).
  if (input.empty()) return {0, true};
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_value(c);
    } else if (c >= '0' && c <= (radix == 8 ? '7' : '9')) {
      digit = unsigned(c - '0');
    } else {
      return {0, false};
    }
    value = value * radix + digit;
    if (value > kIpv4NumberCap) value = kIpv4NumberCap;
  }
  return {value, true};
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // If last is not the empty string and contains only ASCII digits, then return true.
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_ascii_digit(c);
  if (digits) return true;
  // If parsing last as an IPv4 number does not return failure, then return true.
  return parse_ipv4_number(last).valid;
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // If the last item in parts is the empty string... remove the last item.
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  std::uint64_t numbers[4];
  std::size_t count = 0;
  for (;;) {
    const std::size_t dot = input.find('.');
    const std::string_view part = input.substr(0, dot);
    // If parts's size is greater than 4, return failure.
    if (count == 4) return std::nullopt;
    const Ipv4Number n = parse_ipv4_number(part);
    if (!n.valid) return std::nullopt;
    numbers[count++] = n.value;
    if (dot == std::string_view::npos) break;
    input.remove_prefix(dot + 1);
  }
  // If any but the last item in numbers is greater than 255, then return failure.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // If the last item in numbers is greater than or equal to 256^(5 − numbers's size), then return failure.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out += '.';
  }
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
void serialize_ipv6(const Ipv6Address& address, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  // https://url.spec.whatwg.org/#find-the-ipv6-address-compressed-piece-index
  int compress = -1;
  int longest = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > longest) {
      longest = j - i;
      compress = i;
    }
    i = j;
  }
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const std::uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 15;
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<UrlError> parse_opaque_host(std::string_view input, std::string& out) {
  // If input contains a forbidden host code point, return failure.
  for (char c : input) {
    if (kForbiddenHostSet.contains(static_cast<unsigned char>(c))) return UrlError::HostInvalid;
  }
  // Return the result of running UTF-8 percent-encode on input using the C0 control percent-encode set.
  percent_encode(input, kC0ControlSet, out);
  return std::nullopt;
}

// Appends an ASCII domain lowercased, refusing forbidden domain code points.
bool append_ascii_domain(std::string_view domain, std::string& out) {
  for (char c : domain) {
    if (kForbiddenDomainSet.contains(static_cast<unsigned char>(c))) return false;
    out += ascii_lower(c);
  }
  return true;
}

}  // namespace

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  auto c = [&]() -> int { return pointer < n ? static_cast<unsigned char>(input[pointer]) : -1; };
  // If c is U+003A (:), then: If remaining does not start with U+003A (:), return failure.
  if (c() == ':') {
    if (pointer + 1 >= n || input[pointer + 1] != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // While c is not the EOF code point:
  while (c() != -1) {
    if (piece_index == 8) return std::nullopt;
    // If c is U+003A (:), then: If compress is non-null, return failure.
    if (c() == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex_digit(c())) {
      value = value * 0x10 + hex_value(static_cast<char>(c()));
      ++pointer;
      ++length;
    }
    // If c is U+002E (.), then: (an IPv4 address ends the IPv6 address)
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(c())) return std::nullopt;
        while (is_ascii_digit(c())) {
          const int number = c() - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // Otherwise, if c is U+003A (:): Increase pointer by 1. If c is the EOF code point, return failure.
    if (c() == ':') {
      ++pointer;
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // If compress is non-null, then: move the pieces after it to the end.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::optional<UrlError> parse_host(std::string_view input, bool is_opaque, std::string& out) {
  // If input starts with U+005B ([), then: If input does not end with U+005D (]), return failure.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return UrlError::IPv6Invalid;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return UrlError::IPv6Invalid;
    out += '[';
    serialize_ipv6(*address, out);
    out += ']';
    return std::nullopt;
  }
  // If isOpaque is true, then return the result of opaque-host parsing input.
  if (is_opaque) return parse_opaque_host(input, out);

  const std::size_t start = out.size();
  bool plain_ascii = true;
  for (char c : input) plain_ascii = plain_ascii && static_cast<unsigned char>(c) < 0x80 && c != '%';
  bool ok;
  if (plain_ascii) {
    // The common case: nothing to decode and, being ASCII, the domain parser
    // only lowercases it, so no Unicode table is consulted.
    ok = append_ascii_domain(input, out);
  } else {
    // Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of input.
    const std::string domain = percent_decode(input);
    // https://encoding.spec.whatwg.org/#utf-8-decode-without-bom-or-fail
    if (!is_valid_utf8(domain)) return UrlError::HostInvalid;
    bool ascii = true;
    for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      ok = append_ascii_domain(domain, out);
    } else {
      ok = unicode_to_ascii(domain, out);
      for (std::size_t i = start; ok && i < out.size(); ++i) {
        ok = !kForbiddenDomainSet.contains(static_cast<unsigned char>(out[i]));
      }
    }
  }
  // If result is the empty string, then return failure.
  if (!ok || out.size() == start) {
    out.resize(start);
    return UrlError::HostInvalid;
  }
  // If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
  const std::string_view ascii_domain(out.data() + start, out.size() - start);
  if (ends_in_a_number(ascii_domain)) {
    const auto address = parse_ipv4(ascii_domain);
    out.resize(start);
    if (!address) return UrlError::IPv4Invalid;
    serialize_ipv4(*address, out);
  }
  return std::nullopt;
}

}  // namespace svg_sift::url
