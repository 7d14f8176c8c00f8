// The style filter: a text scan of CSS that reduces url(...) and drops escapes, @import, image-set.
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "common/ascii.hpp"
#include "common/byte_block.hpp"
#include "filter/observer.hpp"
#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"
#include "filter/white_space.hpp"

namespace svg_sift::filter {
namespace {

// Byte classes for the chunk scan, one table lookup per byte.
enum : std::uint8_t {
  kEndsChunk = 1,  // ; { , } and the ( that also ends a segment
  kBackslash = 2,
  kAtSign = 4,
};

constexpr auto kByteClass = [] {
  std::array<std::uint8_t, 256> classes{};
  for (unsigned char c : std::string_view(";{,}(")) classes[c] = kEndsChunk;
  classes['\\'] = kBackslash;
  classes['@'] = kAtSign;
  return classes;
}();

// The offset of the first "(" or ")" at or after `pos`, or css.size().
std::size_t find_parenthesis(std::string_view css, std::size_t pos) {
  for (; css.size() - pos >= 16; pos += 16) {
    const ByteBlock block = load_block(css.data() + pos);
    if (const unsigned lanes = lane_bits((block == '(') | (block == ')'))) {
      return pos + static_cast<std::size_t>(std::countr_zero(lanes));
    }
  }
  while (pos < css.size() && css[pos] != ')' && css[pos] != '(') ++pos;
  return pos;
}

// The offset of the first "(", backslash or "@" at or after `pos`, or
// css.size() when there is none.
std::size_t find_parenthesis_or_mark(std::string_view css, std::size_t pos) {
  for (; css.size() - pos >= 16; pos += 16) {
    const ByteBlock block = load_block(css.data() + pos);
    if (const unsigned lanes = lane_bits((block == '(') | (block == '\\') | (block == '@'))) {
      return pos + static_cast<std::size_t>(std::countr_zero(lanes));
    }
  }
  while (pos < css.size() && css[pos] != '(' && css[pos] != '\\' && css[pos] != '@') ++pos;
  return pos;
}

// The end of the chunk that starts at `pos`: just past its first kEndsChunk
// byte, or css.size(). `seen` gathers the classes of the chunk's bytes, as the
// byte loop at the end does; a block is settled by its lanes up to and with
// the first that ends the chunk, which are exactly the bytes that loop reads.
std::size_t chunk_end(std::string_view css, std::size_t pos, std::uint8_t& seen) {
  for (; css.size() - pos >= 16; pos += 16) {
    const ByteBlock block = load_block(css.data() + pos);
    const unsigned ends =
        lane_bits((block == ';') | (block == '{') | (block == ',') | (block == '}') | (block == '('));
    // The lanes up to and with the first that ends the chunk, or all 16.
    const unsigned read = ends == 0 ? 0xFFFFu : ends ^ (ends - 1);
    if (lane_bits(block == '\\') & read) seen |= kBackslash;
    if (lane_bits(block == '@') & read) seen |= kAtSign;
    if (ends != 0) {
      seen |= kEndsChunk;
      return pos + static_cast<std::size_t>(std::countr_zero(ends)) + 1;
    }
  }
  while (pos < css.size()) {
    const std::uint8_t cls = kByteClass[static_cast<unsigned char>(css[pos++])];
    seen |= cls;
    if (cls & kEndsChunk) break;
  }
  return pos;
}

// Whether the ASCII-lowercased chunk holds "@import". Comparing after each "@"
// in place answers the same as lowercasing a copy, without the copy.
bool holds_at_import(std::string_view chunk) {
  constexpr std::string_view kImport = "import";
  for (std::size_t at = chunk.find('@'); at != std::string_view::npos;
       at = chunk.find('@', at + 1)) {
    if (equals_ascii_ci(chunk.substr(at + 1, kImport.size()), kImport)) return true;
  }
  return false;
}

// Whether text[from, end) holds a character that could close url(...) or
// start an escape or a string: ( ) space " ' or backslash. Bytes are tested a
// block of 16 at a time; the last few bytes are read as the text's final
// block, with the lanes before `from` left out, when the text is that long.
bool holds_reference_breaker(std::string_view text, std::size_t from) {
  static constexpr auto kBreaker = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("() \"'\\")) t[c] = true;
    return t;
  }();
  const char* p = text.data() + from;
  const char* const end = text.data() + text.size();
  for (; end - p >= 16; p += 16) {
    if (block_holds<'(', ')', ' ', '"', '\'', '\\'>(p)) return true;
  }
  if (p == end) return false;
  if (text.size() >= 16) {
    const ByteBlock block = load_block(end - 16);
    const unsigned lanes = lane_bits((block == '(') | (block == ')') | (block == ' ') | (block == '"') |
                                     (block == '\'') | (block == '\\'));
    return (lanes >> (16 - (end - p))) != 0;
  }
  for (; p != end; ++p) {
    if (kBreaker[static_cast<unsigned char>(*p)]) return true;
  }
  return false;
}

// Writes the reduced reference, or "#" when the policy drops it or its answer
// holds a character that could close url(...) or start an escape or string.
void write_reference(const SvgFilter& filter, std::string_view text, std::string& out) {
  // White space is at most U+0020 or not ASCII, so when both ends are
  // printable ASCII other than a quote there is nothing to trim or strip.
  const auto plain_end = [](char c) { return c > ' ' && c < '\x7F' && c != '"' && c != '\''; };
  std::string_view reference = text;
  if (reference.empty() || !plain_end(reference.front()) || !plain_end(reference.back())) {
    reference = trim_white_space(reference);
    while (!reference.empty() && (reference.front() == '"' || reference.front() == '\'')) {
      reference.remove_prefix(1);
    }
    while (!reference.empty() && (reference.back() == '"' || reference.back() == '\'')) {
      reference.remove_suffix(1);
    }
    reference = trim_white_space(reference);
  }

  const std::size_t mark = out.size();
  if (sanitize_reference(filter, reference, out) &&
      !holds_reference_breaker(out, mark)) {
    if (FilterObserver* observer = filter.observer()) {
      const std::string_view answer = std::string_view(out).substr(mark);
      if (answer != text) observer->reference_rewritten(text, answer, observer->offset_of(text));
    }
    return;
  }
  out.resize(mark);
  out.push_back('#');
  if (FilterObserver* observer = filter.observer()) observer->reference_dropped(text, observer->offset_of(text));
}

// Tells the observer, if there is one, that `chunk` is left out; the reason
// is the first that sanitize_style tests.
SVG_SIFT_NOINLINE void observe_dropped_chunk(const SvgFilter& filter, std::string_view chunk, bool escape,
                                             bool import) {
  if (FilterObserver* observer = filter.observer()) {
    const StyleDrop why = escape ? StyleDrop::Escape : import ? StyleDrop::Import : StyleDrop::ImageSet;
    observer->style_text_dropped(chunk, why, observer->offset_of(chunk));
  }
}

}  // namespace

void sanitize_style(const SvgFilter& filter, std::string_view css, std::string& out) {
  out.reserve(out.size() + css.size());
  // Text kept as it is, and the ")" after each reference, is not copied chunk
  // by chunk: it stays in css[run_start, ...) until something else must be
  // written, and is then copied in one piece. The output is the same.
  std::size_t run_start = 0;
  const auto copy_run = [&](std::size_t end) { out.append(css.substr(run_start, end - run_start)); };
  // Set when the text so far ends with a url( whose reference is still to be
  // read; that can only happen at the end of a segment.
  bool reference_pending = false;
  // Below this offset text is read chunk by chunk.
  std::size_t chunks_until = 0;
  std::size_t pos = 0;
  while (pos < css.size()) {
    if (reference_pending) {
      // The reference runs to the first ")" of its segment. A segment without
      // one is dropped whole, with the "(" that ends it, and the reference
      // stays pending.
      const std::size_t stop = find_parenthesis(css, pos);
      copy_run(pos);
      if (stop == css.size()) {
        run_start = css.size();
        break;
      }
      if (css[stop] == '(') {
        pos = stop + 1;
        run_start = pos;
        continue;
      }
      write_reference(filter, css.substr(pos, stop - pos), out);
      // The ")" opens the next run.
      run_start = stop;
      pos = stop + 1;
      reference_pending = false;
      continue;
    }

    // Text without a backslash or "@" up to the next "(" is a run of chunks
    // that are all kept: only a backslash, "@import" or image-set( drops a
    // chunk, and only the last chunk of the run can end with image-set( or
    // url(. Its last bytes are the run's, since neither name holds a byte
    // that ends a chunk. A backslash, "@" or image-set( found on the way is
    // left to the chunks below, up to the chunk that holds it, so that no
    // text is searched this way twice.
    if (pos >= chunks_until) {
      const std::size_t found = find_parenthesis_or_mark(css, pos);
      const std::size_t end = found == css.size() ? found : found + 1;
      const std::string_view plain = css.substr(pos, end - pos);
      if (found == css.size() || (css[found] == '(' && !ends_with_ascii_ci(plain, "image-set("))) {
        pos = end;
        reference_pending = found != css.size() && ends_with_ascii_ci(plain, "url(");
        continue;
      }
      chunks_until = end;
    }

    // One chunk: up to and including the next ; { , } or (, or to the end.
    const std::size_t start = pos;
    std::uint8_t seen = 0;
    pos = chunk_end(css, pos, seen);
    const std::string_view chunk = css.substr(start, pos - start);

    // A backslash starts a CSS escape, which could spell url( or @import
    // where this scan cannot see it; @import loads a style sheet; image-set()
    // loads images from plain strings that never pass through url(. Such a
    // chunk keeps only a final brace, so the blocks around it stay balanced.
    // https://drafts.csswg.org/css-images-4/#image-set-notation
    // Both function names end in "(", which settles most chunks at one byte.
    const bool opens_function = chunk.back() == '(';
    if ((seen & kBackslash) || ((seen & kAtSign) && holds_at_import(chunk)) ||
        (opens_function && ends_with_ascii_ci(chunk, "image-set("))) {
      if (filter.observer() != nullptr) {
        observe_dropped_chunk(filter, chunk, seen & kBackslash, (seen & kAtSign) && holds_at_import(chunk));
      }
      copy_run(start);
      // A final brace, the chunk's last byte, opens the next run.
      run_start = (chunk.back() == '{' || chunk.back() == '}') ? pos - 1 : pos;
      continue;
    }
    reference_pending = opens_function && ends_with_ascii_ci(chunk, "url(");
  }
  copy_run(css.size());
  if (reference_pending) out.push_back(')');
}

}  // namespace svg_sift::filter
