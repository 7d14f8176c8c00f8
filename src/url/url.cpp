// The WHATWG URL Standard's basic URL parser, writing the serialization as it goes.
#include "url/url.hpp"

#include <cstddef>

#include "common/ascii.hpp"
#include "common/limits.hpp"
#include "url/host.hpp"
#include "url/percent_encode.hpp"

namespace svg_sift::url {

std::string_view Url::username() const {
  if (!c_.has_host || c_.username_end <= c_.scheme_end + 3) return {};
  return slice(c_.scheme_end + 3, c_.username_end);
}

std::string_view Url::password() const {
  if (!c_.has_host || c_.host_start <= c_.username_end + 1 || href_[c_.username_end] != ':') return {};
  return slice(c_.username_end + 1, c_.host_start - 1);
}

std::string_view Url::port() const {
  if (c_.port_end <= c_.host_end + 1) return {};
  return slice(c_.host_end + 1, c_.port_end);
}

std::uint32_t Url::path_end() const {
  if (c_.query_start != kAbsent) return c_.query_start;
  if (c_.fragment_start != kAbsent) return c_.fragment_start;
  return static_cast<std::uint32_t>(href_.size());
}

std::optional<std::string_view> Url::query() const {
  if (c_.query_start == kAbsent) return std::nullopt;
  const std::uint32_t end = c_.fragment_start != kAbsent ? c_.fragment_start : std::uint32_t(href_.size());
  return slice(c_.query_start + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (c_.fragment_start == kAbsent) return std::nullopt;
  return slice(c_.fragment_start + 1, std::uint32_t(href_.size()));
}

namespace {

constexpr int kEof = -1;

// https://url.spec.whatwg.org/#concept-basic-url-parser: the states of the
// state machine, without those only state override reaches.
enum class State : std::uint8_t {
  SchemeStart,                    // https://url.spec.whatwg.org/#scheme-start-state
  Scheme,                         // https://url.spec.whatwg.org/#scheme-state
  NoScheme,                       // https://url.spec.whatwg.org/#no-scheme-state
  SpecialRelativeOrAuthority,     // https://url.spec.whatwg.org/#special-relative-or-authority-state
  PathOrAuthority,                // https://url.spec.whatwg.org/#path-or-authority-state
  Relative,                       // https://url.spec.whatwg.org/#relative-state
  RelativeSlash,                  // https://url.spec.whatwg.org/#relative-slash-state
  SpecialAuthoritySlashes,        // https://url.spec.whatwg.org/#special-authority-slashes-state
  SpecialAuthorityIgnoreSlashes,  // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
  Authority,                      // https://url.spec.whatwg.org/#authority-state
  Host,                           // https://url.spec.whatwg.org/#host-state
  Port,                           // https://url.spec.whatwg.org/#port-state
  File,                           // https://url.spec.whatwg.org/#file-state
  FileSlash,                      // https://url.spec.whatwg.org/#file-slash-state
  FileHost,                       // https://url.spec.whatwg.org/#file-host-state
  PathStart,                      // https://url.spec.whatwg.org/#path-start-state
  Path,                           // https://url.spec.whatwg.org/#path-state
  OpaquePath,                     // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
  Query,                          // https://url.spec.whatwg.org/#query-state
  Fragment,                       // https://url.spec.whatwg.org/#fragment-state
};

// https://url.spec.whatwg.org/#special-scheme
struct SpecialScheme {
  std::string_view name;
  int default_port;  // -1: none
};
constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", -1}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

const SpecialScheme* find_special_scheme(std::string_view scheme) {
  for (const SpecialScheme& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ascii_ci(s, "%2e"); }

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ascii_ci(s, ".%2e") || equals_ascii_ci(s, "%2e.") ||
         equals_ascii_ci(s, "%2e%2e");
}

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

class Parser {
 public:
  Parser(std::string_view input, const Url* base, std::string& out)
      : in_(input), n_(static_cast<std::ptrdiff_t>(input.size())), base_(base), out_(out), origin_(out.size()) {}

  Result<UrlComponents> run();

 private:
  int at(std::ptrdiff_t i) const { return i < n_ ? static_cast<unsigned char>(in_[i]) : kEof; }
  std::string_view remaining_from(std::ptrdiff_t i) const { return i < n_ ? in_.substr(i) : std::string_view{}; }
  std::uint32_t pos() const { return static_cast<std::uint32_t>(out_.size() - origin_); }
  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }

  // Sets url's query to the empty string (dropping one copied from the base)
  // and answers the query state.
  State start_query() {
    clear_query();
    c_.query_start = pos();
    out_ += '?';
    return State::Query;
  }
  // Sets url's fragment to the empty string and answers the fragment state.
  State start_fragment() {
    c_.fragment_start = pos();
    out_ += '#';
    return State::Fragment;
  }
  // Sets url's query to null.
  void clear_query() {
    if (c_.query_start != kAbsent) out_.resize(origin_ + c_.query_start);
    c_.query_start = kAbsent;
  }
  // The step of the relative and file states after url's query was copied
  // from the base: "?" starts an empty query and "#" an empty fragment
  // (setting `state`); any other code point but EOF sets the query to null and
  // answers true, leaving the path to the caller.
  bool continue_after_base(int c, State& state) {
    if (c == '?') {
      state = start_query();
    } else if (c == '#') {
      state = start_fragment();
    } else if (c != kEof) {
      clear_query();
      return true;
    }
    return false;
  }

  void set_scheme_from_output();
  void copy_base();
  void copy_base_authority();
  void start_empty_host();
  void shorten_path();
  void finish_path_segment(int c);
  void fix_up_dot_prefix();
  Result<UrlComponents> fail(UrlError error) {
    out_.resize(origin_);
    return error;
  }

  std::string_view in_;
  std::ptrdiff_t n_;
  const Url* base_;
  std::string& out_;
  std::size_t origin_;
  UrlComponents c_;
  bool special_ = false;
  bool is_file_ = false;
  int default_port_ = -1;
  // Where the "/" of the path segment being written lies in out_, or npos.
  std::size_t segment_start_ = std::string::npos;
};

// After "scheme:" has been written: take the scheme's properties and put
// every later component at the end of the output.
void Parser::set_scheme_from_output() {
  const std::string_view scheme(out_.data() + origin_, out_.size() - origin_ - 1);
  const SpecialScheme* s = find_special_scheme(scheme);
  special_ = s != nullptr;
  default_port_ = s != nullptr ? s->default_port : -1;
  is_file_ = scheme == "file";
  c_.scheme_end = pos() - 1;
  c_.username_end = c_.host_start = c_.host_end = c_.port_end = c_.path_start = pos();
}

// Replaces the output with the base URL's serialization without its fragment
// and takes over its components: the url's scheme, credentials, host, port,
// path and query become the base's.
void Parser::copy_base() {
  out_.resize(origin_);
  out_.append(base_->href_without_fragment());
  c_ = base_->components();
  c_.fragment_start = kAbsent;
  const SpecialScheme* s = find_special_scheme(base_->scheme());
  special_ = s != nullptr;
  default_port_ = s != nullptr ? s->default_port : -1;
  is_file_ = base_->scheme() == "file";
}

// Sets url's username, password, host and port to base's, whose scheme is
// url's: its serialization from after the scheme's ":" to the path.
void Parser::copy_base_authority() {
  const UrlComponents& b = base_->components();
  out_.append(base_->href().substr(b.scheme_end + 1, b.port_end - b.scheme_end - 1));
  c_.has_host = b.has_host;
  c_.username_end = b.username_end;
  c_.host_start = b.host_start;
  c_.host_end = b.host_end;
  c_.port_end = pos();
}

// The url's host becomes the empty host.
void Parser::start_empty_host() {
  out_ += "//";
  c_.has_host = true;
  c_.username_end = c_.host_start = c_.host_end = c_.port_end = c_.path_start = pos();
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void Parser::shorten_path() {
  const std::size_t path_start = origin_ + c_.path_start;
  const std::string_view path(out_.data() + path_start, out_.size() - path_start);
  // If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive letter, then return.
  if (is_file_ && path.size() == 3 && path[0] == '/' && is_ascii_alpha(static_cast<unsigned char>(path[1])) &&
      path[2] == ':') {
    return;
  }
  // Remove path's last item, if any.
  const std::size_t last = path.rfind('/');
  if (last != std::string_view::npos) out_.resize(path_start + last);
}

// The path state's branch for c being EOF, "/", "\" (special), "?" or "#":
// the segment written since segment_start_ is the standard's buffer.
void Parser::finish_path_segment(int c) {
  if (segment_start_ == std::string::npos) {
    segment_start_ = out_.size();
    out_ += '/';
  }
  const std::string_view buffer(out_.data() + segment_start_ + 1, out_.size() - segment_start_ - 1);
  const bool slash = is_slash(c);
  if (is_double_dot_segment(buffer)) {
    // If buffer is a double-dot URL path segment, then: Shorten url's path.
    out_.resize(segment_start_);
    shorten_path();
    // If neither c is U+002F (/), nor url is special and c is U+005C (\), append the empty string to url's path.
    if (!slash) out_ += '/';
  } else if (is_single_dot_segment(buffer)) {
    // Otherwise, if buffer is a single-dot URL path segment and if neither c is U+002F (/), nor url is special and
    // c is U+005C (\), append the empty string to url's path.
    out_.resize(segment_start_);
    if (!slash) out_ += '/';
  } else if (is_file_ && segment_start_ == origin_ + c_.path_start && is_windows_drive_letter(buffer)) {
    // If url's scheme is "file", url's path is empty, and buffer is a Windows drive letter, then replace the
    // second code point in buffer with U+003A (:).
    out_[segment_start_ + 2] = ':';
  }
  segment_start_ = std::string::npos;
}

// https://url.spec.whatwg.org/#url-serializing: a URL without host whose path
// begins with an empty segment is written with "/." before the path, so that
// the path is not read back as a host.
void Parser::fix_up_dot_prefix() {
  const bool has_prefix = c_.path_start - c_.port_end == 2;
  const std::size_t path_start = origin_ + c_.path_start;
  const bool needs_prefix = !c_.has_host && !c_.has_opaque_path && out_.size() >= path_start + 2 &&
                            out_[path_start] == '/' && out_[path_start + 1] == '/' &&
                            (c_.query_start == kAbsent || c_.query_start >= c_.path_start + 2) &&
                            (c_.fragment_start == kAbsent || c_.fragment_start >= c_.path_start + 2);
  if (has_prefix == needs_prefix) return;
  auto shift = [&](std::uint32_t& offset, int delta) {
    if (offset != kAbsent) offset = static_cast<std::uint32_t>(static_cast<int>(offset) + delta);
  };
  const int delta = needs_prefix ? 2 : -2;
  if (needs_prefix) {
    out_.insert(origin_ + c_.port_end, "/.");
  } else {
    out_.erase(origin_ + c_.port_end, 2);
  }
  shift(c_.path_start, delta);
  shift(c_.query_start, delta);
  shift(c_.fragment_start, delta);
}

Result<UrlComponents> Parser::run() {
  State state = State::SchemeStart;
  std::ptrdiff_t p = 0;
  bool scheme_written = false;
  for (;;) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        // If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme state.
        if (is_ascii_alpha(c)) {
          // The scheme state starts over in the no scheme state unless the
          // run of scheme code points ends with U+003A (:); looking ahead
          // spares writing a buffer that would be thrown away.
          std::ptrdiff_t end = p + 1;
          while (end < n_ && kSchemeSet.contains(static_cast<unsigned char>(in_[end]))) ++end;
          if (at(end) != ':') {
            state = State::NoScheme;
            p = -1;
            break;
          }
          out_ += ascii_lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          // Otherwise, if state override is not given, set state to no scheme state and decrease pointer by 1.
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        // If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c, lowercased, to buffer.
        if (c != kEof && kSchemeSet.contains(static_cast<unsigned char>(c))) {
          out_ += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          // Otherwise, if c is U+003A (:), then: Set url's scheme to buffer.
          out_ += ':';
          scheme_written = true;
          set_scheme_from_output();
          if (is_file_) {
            // If url's scheme is "file", then: Set state to file state.
            state = State::File;
          } else if (special_ && base_ != nullptr &&
                     base_->scheme() == std::string_view(out_).substr(origin_, c_.scheme_end)) {
            // Otherwise, if url is special, base is non-null, and base's scheme is url's scheme: set state to
            // special relative or authority state.
            state = State::SpecialRelativeOrAuthority;
          } else if (special_) {
            // Otherwise, if url is special, set state to special authority slashes state.
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            // Otherwise, if remaining starts with an U+002F (/), set state to path or authority state and
            // increase pointer by 1.
            state = State::PathOrAuthority;
            ++p;
          } else {
            // Otherwise, set url's path to the empty string and set state to opaque path state.
            c_.has_opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          // Otherwise, set buffer to the empty string, state to no scheme state, and start over.
          out_.resize(origin_);
          state = State::NoScheme;
          p = -1;
        }
        break;

      case State::NoScheme:
        // If base is null, or base has an opaque path and c is not U+0023 (#), return failure.
        if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) {
          return fail(UrlError::MissingSchemeNonRelativeUrl);
        }
        if (base_->has_opaque_path()) {
          // Otherwise, if base has an opaque path and c is U+0023 (#), set url's scheme, path and query to base's,
          // url's fragment to the empty string, and set state to fragment state.
          copy_base();
          state = start_fragment();
        } else if (base_->scheme() != "file") {
          // Otherwise, if base's scheme is not "file", set state to relative state and decrease pointer by 1.
          state = State::Relative;
          --p;
        } else {
          // Otherwise, set state to file state and decrease pointer by 1.
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        // If c is U+002F (/) and remaining starts with U+002F (/), then set state to special authority ignore
        // slashes state and increase pointer by 1.
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          // Otherwise, set state to relative state and decrease pointer by 1.
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        // If c is U+002F (/), then set state to authority state.
        if (c == '/') {
          state = State::Authority;
        } else {
          // Otherwise, set state to path state, and decrease pointer by 1.
          c_.path_start = pos();
          state = State::Path;
          --p;
        }
        break;

      case State::Relative: {
        // Set url's scheme to base's scheme.
        const bool base_special = find_special_scheme(base_->scheme()) != nullptr;
        if (c == '/' || (base_special && c == '\\')) {
          // If c is U+002F (/), then set state to relative slash state (also for "\" when url is special).
          out_.resize(origin_);
          out_.append(base_->scheme());
          out_ += ':';
          scheme_written = true;
          set_scheme_from_output();
          state = State::RelativeSlash;
          break;
        }
        // Otherwise: set url's username, password, host, port, path and query to base's.
        copy_base();
        scheme_written = true;
        // If c is U+003F (?), then set url's query to the empty string, and state to query state. Otherwise, if
        // c is U+0023 (#), set url's fragment to the empty string and state to fragment state. Otherwise, if c
        // is not the EOF code point: Set url's query to null. Shorten url's path.
        if (continue_after_base(c, state)) {
          shorten_path();
          state = State::Path;
          --p;
        }
        break;
      }

      case State::RelativeSlash:
        // If url is special and c is U+002F (/) or U+005C (\), then set state to special authority ignore
        // slashes state.
        if (special_ && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          // Otherwise, if c is U+002F (/), then set state to authority state.
          state = State::Authority;
        } else {
          // Otherwise, set url's username, password, host and port to base's, state to path state, and then,
          // decrease pointer by 1.
          copy_base_authority();
          c_.path_start = pos();
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        // If c is U+002F (/) and remaining starts with U+002F (/), then set state to special authority ignore
        // slashes state and increase pointer by 1.
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          // Otherwise, ... set state to special authority ignore slashes state and decrease pointer by 1.
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        // If c is neither U+002F (/) nor U+005C (\), then set state to authority state and decrease pointer by 1.
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority: {
        // The state's buffer runs to the first EOF, "/", "?", "#" (or "\" when url is special); everything
        // before the last "@" in it is the credentials, and the host state starts after that "@".
        out_ += "//";
        c_.has_host = true;
        const std::ptrdiff_t start = p;
        std::ptrdiff_t end = p;
        std::ptrdiff_t last_at = -1;
        for (; end < n_; ++end) {
          const int e = at(end);
          if (e == '/' || e == '?' || e == '#' || (special_ && e == '\\')) break;
          if (e == '@') last_at = end;
        }
        c_.username_end = pos();
        if (last_at >= 0) {
          // If atSignSeen is true and buffer is the empty string, host-missing validation error, return failure.
          if (last_at + 1 == end) return fail(UrlError::HostMissing);
          const std::string_view credentials = in_.substr(start, last_at - start);
          const std::size_t colon = credentials.find(':');
          const std::string_view username = credentials.substr(0, colon);
          const std::string_view password =
              colon == std::string_view::npos ? std::string_view{} : credentials.substr(colon + 1);
          if (!username.empty() || !password.empty()) {
            percent_encode(username, kUserinfoSet, out_);
            c_.username_end = pos();
            if (!password.empty()) {
              out_ += ':';
              percent_encode(password, kUserinfoSet, out_);
            }
            out_ += '@';
          }
          p = last_at;
        } else {
          p = start - 1;
        }
        c_.host_start = pos();
        state = State::Host;
        break;
      }

      case State::Host: {
        // The buffer runs to a ":" outside brackets, or to EOF, "/", "?", "#" (or "\" when url is special).
        std::ptrdiff_t end = p;
        bool inside_brackets = false;
        for (; end < n_; ++end) {
          const int e = at(end);
          if (e == ':' && !inside_brackets) break;
          if (e == '/' || e == '?' || e == '#' || (special_ && e == '\\')) break;
          if (e == '[') inside_brackets = true;
          if (e == ']') inside_brackets = false;
        }
        const std::string_view buffer = in_.substr(p, end - p);
        const bool port_follows = at(end) == ':';
        // If buffer is the empty string, host-missing validation error, return failure (before a port, or
        // when url is special).
        if (buffer.empty() && (port_follows || special_)) return fail(UrlError::HostMissing);
        // Let host be the result of host parsing buffer with url is not special.
        if (const auto error = parse_host(buffer, !special_, out_)) return fail(*error);
        c_.host_end = c_.port_end = pos();
        if (port_follows) {
          state = State::Port;
          p = end;
        } else {
          c_.path_start = pos();
          state = State::PathStart;
          p = end - 1;
        }
        break;
      }

      case State::Port: {
        // If c is an ASCII digit, append c to buffer.
        std::ptrdiff_t end = p;
        std::uint32_t port = 0;
        for (; is_ascii_digit(at(end)); ++end) {
          port = port * 10 + static_cast<std::uint32_t>(at(end) - '0');
          if (port > 0xFFFF) port = 0x10000;
        }
        const int e = at(end);
        // Otherwise, if c is EOF, "/", "?", "#" or (special) "\": ... Otherwise, return failure.
        if (!(e == kEof || e == '/' || e == '?' || e == '#' || (special_ && e == '\\'))) {
          return fail(UrlError::PortInvalid);
        }
        if (end > p) {
          // If port is not a 16-bit unsigned integer, port-out-of-range validation error, return failure.
          if (port > 0xFFFF) return fail(UrlError::PortOutOfRange);
          // Set url's port to null, if port is url's scheme's default port; otherwise to port.
          if (static_cast<int>(port) != default_port_) {
            out_ += ':';
            out_ += std::to_string(port);
          }
        }
        c_.port_end = c_.path_start = pos();
        state = State::PathStart;
        p = end - 1;
        break;
      }

      case State::File:
        // Set url's scheme to "file". Set url's host to the empty string.
        if (!scheme_written) {
          out_.resize(origin_);
          out_ += "file:";
          scheme_written = true;
          set_scheme_from_output();
        }
        if (c == '/' || c == '\\') {
          // If c is U+002F (/) or U+005C (\), then set state to file slash state.
          state = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme() == "file") {
          // Otherwise, if base is non-null and base's scheme is "file": Set url's host, path and query to base's.
          copy_base();
          // "?" and "#" as in relative state; otherwise, if c is not the EOF code point: set url's query to null.
          if (continue_after_base(c, state)) {
            // If the code point substring from pointer to the end of input does not start with a Windows
            // drive letter, then shorten url's path. Otherwise: set url's path to « ».
            if (!starts_with_windows_drive_letter(remaining_from(p))) {
              shorten_path();
            } else {
              out_.resize(origin_ + c_.path_start);
            }
            state = State::Path;
            --p;
          }
        } else {
          // Otherwise, set state to path state, and decrease pointer by 1.
          start_empty_host();
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        // If c is U+002F (/) or U+005C (\), then set state to file host state.
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme() == "file") {
            // If base is non-null and base's scheme is "file", then: Set url's host to base's host.
            copy_base_authority();
            c_.path_start = pos();
            // If the code point substring from pointer to the end of input does not start with a Windows drive
            // letter and base's path[0] is a normalized Windows drive letter, then append base's path[0] to url's path.
            const std::string_view base_path = base_->path();
            if (!starts_with_windows_drive_letter(remaining_from(p)) && base_path.size() >= 3 &&
                base_path[0] == '/' && is_ascii_alpha(static_cast<unsigned char>(base_path[1])) &&
                base_path[2] == ':' && (base_path.size() == 3 || base_path[3] == '/')) {
              out_.append(base_path.substr(0, 3));
            }
          } else {
            start_empty_host();
          }
          // Set state to path state, and decrease pointer by 1.
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost: {
        // The buffer runs to EOF, "/", "\", "?" or "#".
        std::ptrdiff_t end = p;
        for (; end < n_; ++end) {
          const int e = at(end);
          if (e == '/' || e == '\\' || e == '?' || e == '#') break;
        }
        const std::string_view buffer = in_.substr(p, end - p);
        start_empty_host();
        if (is_windows_drive_letter(buffer)) {
          // If state override is not given and buffer is a Windows drive letter, set state to path state;
          // buffer is not reset and is used in the path state.
          segment_start_ = out_.size();
          out_ += '/';
          out_.append(buffer);
          state = State::Path;
        } else if (buffer.empty()) {
          // Otherwise, if buffer is the empty string, then: Set url's host to the empty string.
          state = State::PathStart;
        } else {
          // Let host be the result of host parsing buffer with url is not special.
          if (const auto error = parse_host(buffer, !special_, out_)) return fail(*error);
          // If host is "localhost", then set host to the empty string.
          if (std::string_view(out_).substr(origin_ + c_.host_start) == "localhost") {
            out_.resize(origin_ + c_.host_start);
          }
          c_.host_end = c_.port_end = c_.path_start = pos();
          state = State::PathStart;
        }
        p = end - 1;
        break;
      }

      case State::PathStart:
        c_.path_start = pos();
        if (special_) {
          // If url is special, then: Set state to path state. If c is neither U+002F (/) nor U+005C (\), then
          // decrease pointer by 1.
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          // Otherwise, if state override is not given and c is U+003F (?), set url's query to the empty string
          // and state to query state.
          state = start_query();
        } else if (c == '#') {
          // Otherwise, if state override is not given and c is U+0023 (#), set url's fragment to the empty
          // string and state to fragment state.
          state = start_fragment();
        } else if (c != kEof) {
          // Otherwise, if c is not the EOF code point: Set state to path state. If c is not U+002F (/), then
          // decrease pointer by 1.
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        // If one of the following is true: c is the EOF code point or U+002F (/); url is special and c is
        // U+005C (\); c is U+003F (?) or U+0023 (#)
        if (c == kEof || is_slash(c) || c == '?' || c == '#') {
          finish_path_segment(c);
          if (c == '?') {
            // If c is U+003F (?), then set url's query to the empty string and state to query state.
            state = start_query();
          } else if (c == '#') {
            // If c is U+0023 (#), then set url's fragment to the empty string and state to fragment state.
            state = start_fragment();
          }
        } else {
          // Otherwise: UTF-8 percent-encode c using the path percent-encode set and append the result to buffer.
          // The code points up to the next one that ends the segment are encoded as one run.
          if (segment_start_ == std::string::npos) {
            segment_start_ = out_.size();
            out_ += '/';
          }
          std::ptrdiff_t end = p + 1;
          for (int e = at(end); e != kEof && !is_slash(e) && e != '?' && e != '#'; e = at(++end)) {
          }
          percent_encode(in_.substr(p, end - p), kPathSet, out_);
          p = end - 1;
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          // If c is U+003F (?), then set url's query to the empty string and state to query state.
          state = start_query();
        } else if (c == '#') {
          // Otherwise, if c is U+0023 (#), then set url's fragment to the empty string and state to fragment state.
          state = start_fragment();
        } else if (c == ' ') {
          // Otherwise, if c is U+0020 SPACE: If remaining starts with U+003F (?) or U+0023 (#), then append
          // "%20" to url's path. Otherwise, append U+0020 SPACE to url's path.
          const int next = at(p + 1);
          out_ += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          // Otherwise, if c is not the EOF code point: UTF-8 percent-encode c using the C0 control
          // percent-encode set and append the result to url's path.
          // The code points from c on that this branch would append unchanged are copied as one
          // run (a data: URL's body is usually a single run).
          const std::size_t run = opaque_path_plain_run(in_.substr(p));
          if (run == 0) {
            percent_encode_byte(static_cast<char>(c), kC0ControlSet, out_);
          } else {
            out_.append(in_.substr(p, run));
            p += static_cast<std::ptrdiff_t>(run) - 1;
          }
        }
        break;

      case State::Query:
        if (c == '#') {
          // If c is U+0023 (#): set url's fragment to the empty string and state to fragment state.
          state = start_fragment();
        } else if (c != kEof) {
          // Percent-encode after encoding, with UTF-8, buffer, and the (special-)query percent-encode set.
          // The buffer runs to the next U+0023 (#) or EOF, so it is encoded as one run.
          std::size_t end = in_.find('#', static_cast<std::size_t>(p));
          if (end == std::string_view::npos) end = in_.size();
          percent_encode(in_.substr(p, end - p), special_ ? kSpecialQuerySet : kQuerySet, out_);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::Fragment:
        // If c is not the EOF code point: UTF-8 percent-encode c using the fragment percent-encode set.
        // Only EOF ends this state, so the rest of the input is encoded as one run.
        if (c != kEof) {
          percent_encode(in_.substr(p), kFragmentSet, out_);
          p = n_ - 1;
        }
        break;
    }
    if (p >= n_) break;
    ++p;
  }
  c_.special = special_;
  fix_up_dot_prefix();
  return c_;
}

}  // namespace

Result<UrlComponents> parse_url_into(std::string_view input, const Url* base, std::string& out) {
  if (input.size() > limits::kMaxUrlInputBytes) return UrlError::InputTooLong;
  // Remove any leading and trailing C0 control or space from input.
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  // Remove all ASCII tab or newline from input.
  const bool has_tab_or_newline = input.find('\t') != std::string_view::npos ||
                                  input.find('\n') != std::string_view::npos ||
                                  input.find('\r') != std::string_view::npos;
  if (!has_tab_or_newline) return Parser(input, base, out).run();
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  return Parser(cleaned, base, out).run();
}

Result<Url> parse_url(std::string_view input, const Url* base) {
  std::string href;
  Result<UrlComponents> components = parse_url_into(input, base, href);
  if (!components) return components.error();
  return Url(std::move(href), components.value());
}

}  // namespace svg_sift::url
