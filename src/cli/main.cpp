// svg-sift: the command-line front end that runs the filter over standard
// input, named files or folder trees, with no Python at run time.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filter/mime_allowlist.hpp"
#include "filter/svg_filter.hpp"

#ifndef SVG_SIFT_VERSION
#define SVG_SIFT_VERSION "unknown"
#endif

namespace {

using svg_sift::filter::DataUrlMimeAllowlist;
using svg_sift::filter::MimeAllowlistHook;
using svg_sift::filter::SvgFilter;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kStdinName = "-";
constexpr std::string_view kStdinLabel = "<stdin>";
constexpr std::string_view kRecursiveSuffix = ".svg";

constexpr std::string_view kUsageLine =
    "Usage: svg-sift [-r] [-i | -o FILE] [-k TYPE/SUBTYPE]... [FILE|FOLDER]...\n";

constexpr std::string_view kHelp =
    "Make untrusted SVG safe to serve: keep only allowlisted SVG elements and\n"
    "attributes, reduce references to relative ones, clean CSS.\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input. One input is written\n"
    "to standard output, or to -o FILE; several inputs need --in-place.\n"
    "\n"
    "  -o, --output FILE     write the result to FILE (one input only; - is\n"
    "                        standard output); FILE is replaced only on success\n"
    "  -i, --in-place        rewrite each FILE with its filtered form, through a\n"
    "                        temporary file in the same folder; a file that fails\n"
    "                        is left untouched\n"
    "  -r, --recursive       with --in-place: filter every file whose name ends\n"
    "                        in .svg below each FOLDER (symbolic links are not\n"
    "                        followed); a progress line is shown on a terminal\n"
    "  -k, --keep-data TYPE/SUBTYPE\n"
    "                        keep data: URLs of this MIME type (repeatable);\n"
    "                        compared byte for byte with the URL's lower-case\n"
    "                        type; without it every data: URL is dropped\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "Exit status: 0 when every input was filtered, 1 when any failed (each is\n"
    "reported on standard error as FILE: MESSAGE), 2 for a usage error.\n";

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Answers 0 or the errno of the failed write.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Answers 0 or the errno of the failed read; appends everything up to end of file.
int read_all(int fd, std::string& out) {
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    std::size_t used = out.size();
    out.resize(used + kChunk);
    ssize_t n = ::read(fd, out.data() + used, kChunk);
    if (n < 0) {
      out.resize(used);
      if (errno == EINTR) continue;
      return errno;
    }
    out.resize(used + static_cast<std::size_t>(n));
    if (n == 0) return 0;
  }
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failing close can be reported; answers 0 or errno.
  int close() {
    int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

struct Input {
  std::string bytes;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// Answers 0 or errno. Reads in binary; a folder fails with EISDIR.
int read_file(const std::string& path, Input& input) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  input.mode = st.st_mode & 07777;
  input.owner = st.st_uid;
  input.group = st.st_gid;
  if (S_ISREG(st.st_mode)) input.bytes.reserve(static_cast<std::size_t>(st.st_size));
  return read_all(fd.get(), input.bytes);
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t creation_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Replaces `path` with `data` so that readers see either the old or the new
// bytes, never a part: a temporary file in the same folder (same file system,
// so rename is atomic) is written, given `mode`, synced and renamed over
// `path`. Answers 0 or the errno of the step that failed; on failure `path`
// is untouched and the temporary file is gone.
// When `owner` is given the new file goes to the old file's owner and group
// as far as permissions allow: a privileged user can and must hand it back,
// an unprivileged one cannot (EPERM) and keeps it.
int replace_file(const std::string& path, std::string_view data, mode_t mode,
                 const Input* owner = nullptr) {
  std::string folder = folder_of(path);
  std::string temp = folder + "/.svg-sift-XXXXXX";
  FileDescriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return errno;
  int err = write_all(fd.get(), data);
  if (err == 0 && owner != nullptr && ::fchown(fd.get(), owner->owner, owner->group) != 0 && errno != EPERM) {
    err = errno;
  }
  if (err == 0 && ::fchmod(fd.get(), mode) != 0) err = errno;
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (err == 0) err = fd.close();
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return err;
  }
  // Make the rename itself durable; a folder that cannot be synced is no failure.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return 0;
}

// A symbolic link is rewritten at its target, so the link itself survives.
std::string resolve_link(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

// Writes the result for -o FILE. A regular file (or a new one) is replaced
// atomically and keeps its mode; anything else (a device, a pipe) is written
// to directly.
int write_output_file(const std::string& path, std::string_view data) {
  std::string target = resolve_link(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    return replace_file(target, data, creation_mode());
  }
  if (S_ISREG(st.st_mode)) return replace_file(target, data, st.st_mode & 07777);
  if (S_ISDIR(st.st_mode)) return EISDIR;
  FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  int err = write_all(fd.get(), data);
  return err != 0 ? err : fd.close();
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string join_path(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

struct Job {
  std::string path;
  std::uint64_t size = 0;
};

// Collects every regular file named *.svg below `root`, depth first with the
// names of each folder in byte order, so runs are repeatable. An explicit stack
// keeps deep trees off the call stack. Symbolic links below the root are
// skipped (they could lead out of the tree or round in a loop). A folder that
// cannot be read is reported and counted; the walk goes on with the rest.
void collect_svg_files(const std::string& root, std::vector<Job>& jobs, std::vector<std::string>& errors) {
  auto push_entries = [&errors](const std::string& folder, std::vector<std::string>& pending) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      errors.push_back(folder + ": " + std::strerror(errno));
      return;
    }
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) errors.push_back(folder + ": " + std::strerror(errno));
        break;
      }
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    // Pushed last name first, so the first name is visited first.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (const std::string& name : names) pending.push_back(join_path(folder, name));
  };

  std::vector<std::string> pending;
  push_entries(root, pending);
  while (!pending.empty()) {
    std::string path = std::move(pending.back());
    pending.pop_back();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      errors.push_back(path + ": " + std::strerror(errno));
    } else if (S_ISDIR(st.st_mode)) {
      push_entries(path, pending);
    } else if (S_ISREG(st.st_mode) && ends_with(path, kRecursiveSuffix)) {
      jobs.push_back({std::move(path), static_cast<std::uint64_t>(st.st_size)});
    }
  }
}

// One line on standard error, rewritten in place with \r, that shows files
// done of total, bytes and failures. Only used on a terminal and only when the
// results go to files, so it never meets the output. Error lines first wipe
// it, and it is drawn again at the next update.
class Progress {
 public:
  Progress(bool enabled, std::size_t total_files, std::uint64_t total_bytes)
      : enabled_(enabled), total_files_(total_files), total_bytes_(total_bytes) {}

  void file_done(std::uint64_t bytes, bool failed) {
    ++done_files_;
    done_bytes_ += bytes;
    if (failed) ++failures_;
    draw(done_files_ == total_files_);
  }

  void report(std::string_view line) {
    wipe();
    write_stderr(line);
  }

  void finish() {
    if (!enabled_) return;
    if (shown_ == 0 || drawn_files_ != done_files_) draw(true);
    if (shown_ > 0) write_stderr("\n");
    shown_ = 0;
  }

 private:
  static std::string size_text(std::uint64_t bytes) {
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

  void draw(bool force) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && shown_ > 0 && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    char text[160];
    int n = std::snprintf(text, sizeof text, "%zu/%zu files, %s of %s, %zu failed", done_files_, total_files_,
                          size_text(done_bytes_).c_str(), size_text(total_bytes_).c_str(), failures_);
    std::string line = "\r";
    line.append(text, static_cast<std::size_t>(std::max(n, 0)));
    std::size_t length = line.size() - 1;
    if (length < shown_) line.append(shown_ - length, ' ');
    write_stderr(line);
    shown_ = length;
    drawn_files_ = done_files_;
  }

  void wipe() {
    if (!enabled_ || shown_ == 0) return;
    std::string blank(shown_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    write_stderr(blank);
    shown_ = 0;
  }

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

struct Options {
  std::optional<std::string> output;
  bool in_place = false;
  bool recursive = false;
  bool help = false;
  bool version = false;
  DataUrlMimeAllowlist keep_data;
  std::vector<std::string> inputs;
};

struct UsageError {
  std::string message;
};

// Splits at the first '/'; the two halves are kept byte for byte, as the
// Python allowlist keeps its keys and items.
bool add_keep_data(std::string_view value, DataUrlMimeAllowlist& allowlist) {
  std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return false;
  allowlist[std::string(value.substr(0, slash))].emplace_back(value.substr(slash + 1));
  return true;
}

std::optional<UsageError> parse_arguments(int argc, char** argv, Options& options) {
  enum class Takes { Nothing, Value };
  struct OptionSpec {
    char short_name;
    std::string_view long_name;
    Takes takes;
  };
  constexpr OptionSpec kOptions[] = {
      {'o', "output", Takes::Value},    {'i', "in-place", Takes::Nothing}, {'r', "recursive", Takes::Nothing},
      {'k', "keep-data", Takes::Value}, {'h', "help", Takes::Nothing},     {'V', "version", Takes::Nothing},
  };

  auto apply = [&](char name, std::string_view value) -> std::optional<UsageError> {
    switch (name) {
      case 'o':
        if (options.output) return UsageError{"-o/--output given more than once"};
        options.output = std::string(value);
        break;
      case 'i': options.in_place = true; break;
      case 'r': options.recursive = true; break;
      case 'k':
        if (!add_keep_data(value, options.keep_data)) {
          return UsageError{"--keep-data needs TYPE/SUBTYPE, got '" + std::string(value) + "'"};
        }
        break;
      case 'h': options.help = true; break;
      case 'V': options.version = true; break;
      default: break;
    }
    return std::nullopt;
  };

  bool options_ended = false;
  for (int index = 1; index < argc; ++index) {
    std::string_view arg = argv[index];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      options.inputs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg.substr(0, 2) == "--") {
      std::string_view body = arg.substr(2);
      std::size_t equals = body.find('=');
      std::string_view name = body.substr(0, equals);
      const OptionSpec* spec = nullptr;
      for (const OptionSpec& candidate : kOptions) {
        if (candidate.long_name == name) spec = &candidate;
      }
      if (spec == nullptr) return UsageError{"unknown option '--" + std::string(name) + "'"};
      std::string_view value;
      if (spec->takes == Takes::Value) {
        if (equals != std::string_view::npos) {
          value = body.substr(equals + 1);
        } else if (index + 1 < argc) {
          value = argv[++index];
        } else {
          return UsageError{"option '--" + std::string(name) + "' needs a value"};
        }
      } else if (equals != std::string_view::npos) {
        return UsageError{"option '--" + std::string(name) + "' takes no value"};
      }
      if (auto error = apply(spec->short_name, value)) return error;
      continue;
    }
    // A cluster of short options, such as -ri, or -o FILE / -oFILE.
    for (std::size_t pos = 1; pos < arg.size(); ++pos) {
      const OptionSpec* spec = nullptr;
      for (const OptionSpec& candidate : kOptions) {
        if (candidate.short_name == arg[pos]) spec = &candidate;
      }
      if (spec == nullptr) return UsageError{"unknown option '-" + std::string(1, arg[pos]) + "'"};
      std::string_view value;
      if (spec->takes == Takes::Value) {
        if (pos + 1 < arg.size()) {
          value = arg.substr(pos + 1);
        } else if (index + 1 < argc) {
          value = argv[++index];
        } else {
          return UsageError{"option '-" + std::string(1, arg[pos]) + "' needs a value"};
        }
        pos = arg.size();
      }
      if (auto error = apply(spec->short_name, value)) return error;
    }
  }

  if (options.help || options.version) return std::nullopt;
  if (options.in_place && options.output) return UsageError{"--in-place and -o/--output exclude each other"};
  if (options.recursive && !options.in_place) return UsageError{"-r/--recursive needs --in-place"};
  if (options.in_place) {
    if (options.inputs.empty()) return UsageError{"--in-place needs at least one FILE"};
    for (const std::string& input : options.inputs) {
      if (input == kStdinName) return UsageError{"--in-place cannot rewrite standard input"};
    }
  } else if (options.inputs.size() > 1) {
    return UsageError{"several inputs need --in-place"};
  }
  return std::nullopt;
}

std::string error_line(std::string_view label, std::string_view message) {
  std::string line(label);
  line += ": ";
  line += message;
  line += '\n';
  return line;
}

// One input to standard output or to -o FILE.
int run_single(const SvgFilter& filter, const Options& options) {
  std::string input_name = options.inputs.empty() ? std::string(kStdinName) : options.inputs.front();
  bool from_stdin = input_name == kStdinName;
  std::string_view label = from_stdin ? kStdinLabel : std::string_view(input_name);

  Input input;
  int err = from_stdin ? read_all(STDIN_FILENO, input.bytes) : read_file(input_name, input);
  if (err != 0) {
    write_stderr(error_line(label, std::strerror(err)));
    return kExitFailed;
  }

  std::string output;
  auto result = filter.filter_document(input.bytes, output);
  if (!result.ok) {
    write_stderr(error_line(label, result.error.message()));
    return kExitFailed;
  }

  if (!options.output || *options.output == kStdinName) {
    err = write_all(STDOUT_FILENO, output);
    if (err != 0) {
      write_stderr(error_line("svg-sift: standard output", std::strerror(err)));
      return kExitFailed;
    }
    return kExitOk;
  }
  err = write_output_file(*options.output, output);
  if (err != 0) {
    write_stderr(error_line(*options.output, std::strerror(err)));
    return kExitFailed;
  }
  return kExitOk;
}

// Every input rewritten in place; failures are reported and the run goes on.
int run_in_place(const SvgFilter& filter, const Options& options) {
  std::vector<Job> jobs;
  std::vector<std::string> walk_errors;
  for (const std::string& input : options.inputs) {
    struct stat st {};
    if (options.recursive && ::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      collect_svg_files(input, jobs, walk_errors);
    } else {
      std::uint64_t size = ::stat(input.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
      jobs.push_back({input, size});
    }
  }
  for (const std::string& error : walk_errors) write_stderr(error + "\n");

  std::uint64_t total_bytes = 0;
  for (const Job& job : jobs) total_bytes += job.size;
  bool show_progress = ::isatty(STDERR_FILENO) == 1 && (options.recursive || jobs.size() > 1);
  Progress progress(show_progress, jobs.size(), total_bytes);

  std::size_t failures = walk_errors.size();
  std::string output;
  for (const Job& job : jobs) {
    std::string target = resolve_link(job.path);
    Input input;
    std::string_view message;
    int err = read_file(target, input);
    if (err == 0) {
      output.clear();
      auto result = filter.filter_document(input.bytes, output);
      if (!result.ok) {
        message = result.error.message();
      } else if (output != input.bytes) {
        // An unchanged file is not rewritten, so its time stamps stay.
        err = replace_file(target, output, input.mode, &input);
      }
    }
    if (err != 0) message = std::strerror(err);
    bool failed = !message.empty();
    if (failed) {
      ++failures;
      progress.report(error_line(job.path, message));
    }
    progress.file_done(job.size, failed);
  }
  progress.finish();
  return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (auto error = parse_arguments(argc, argv, options)) {
    write_stderr("svg-sift: " + error->message + "\n");
    write_stderr(kUsageLine);
    write_stderr("Try 'svg-sift --help' for more information.\n");
    return kExitUsage;
  }
  if (options.help) {
    std::string text(kUsageLine);
    text += kHelp;
    return write_all(STDOUT_FILENO, text) == 0 ? kExitOk : kExitFailed;
  }
  if (options.version) {
    return write_all(STDOUT_FILENO, "svg-sift " SVG_SIFT_VERSION "\n") == 0 ? kExitOk : kExitFailed;
  }

  // The allowlist hook, with an empty list (every data: URL dropped) when no
  // --keep-data is given: the same outcome as the Python entry, which installs
  // no hook at all for an empty allowlist.
  SvgFilter filter;
  filter.set_data_url_hook(std::make_unique<MimeAllowlistHook>(std::move(options.keep_data)));

  return options.in_place ? run_in_place(filter, options) : run_single(filter, options);
}
