// Files for svg-sift on POSIX and Windows. Folders and paths go through
// std::filesystem; reading, writing, syncing and the atomic replace through
// each platform's own calls.
#include "cli/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <random>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace svg_sift::cli {

namespace {

// Every temporary's name is this prefix plus a unique suffix: six X characters filled in by
// mkstemp on POSIX, or sixteen hex digits on Windows.
constexpr std::string_view kTemporaryPrefix = ".svg-sift-";

// This reads errno or the thread's last error as it is at the moment of the call, so it must come
// straight after the failing call and before anything else that could reset it.
std::error_code last_error() {
#ifdef _WIN32
  return {static_cast<int>(::GetLastError()), std::system_category()};
#else
  // The code puts POSIX errno values in the generic category, and error_text turns that category
  // into strerror's text.
  return {errno, std::generic_category()};
#endif
}

// Both branches of read_file answer this code for a folder, so the message is the same on every
// platform.
std::error_code is_a_directory() { return std::make_error_code(std::errc::is_a_directory); }

#ifndef _WIN32

// This owns one POSIX descriptor, where -1 means none. Its copies are deleted and it declares no
// move, so one object alone closes the descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failing close can be reported.
  std::error_code close() {
    // fd_ is cleared before close runs, so the destructor never closes the same number a second
    // time, even when this close fails.
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? last_error() : std::error_code{};
  }

 private:
  int fd_;
};

// write may take fewer bytes than asked, so each pass drops what went and sends the rest. For
// example, with 100 bytes a first write of 60 leaves 40 for the next call. On EINTR the same
// remainder is tried again.
std::error_code write_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// This appends to `out`, so what `out` already holds stays in front. Each pass grows `out` by 64
// KiB, reads into that tail, then trims it to the count read. A read of 0 bytes ends the loop.
std::error_code read_fd(int fd, std::string& out) {
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + kChunk);
    const ssize_t n = ::read(fd, out.data() + used, kChunk);
    if (n < 0) {
      // This shrinks `out` back before a retry or an error, so no unread bytes are left in it.
      out.resize(used);
      if (errno == EINTR) continue;
      return last_error();
    }
    out.resize(used + static_cast<std::size_t>(n));
    if (n == 0) return {};
  }
}

// The umask can only be read by setting it, so it is set to 0 and put straight back. For example,
// a umask of 022 gives 0666 & ~022 = 0644.
unsigned creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

#else

// This is the Windows counterpart of FileDescriptor, with INVALID_HANDLE_VALUE meaning none.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  std::error_code close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle != INVALID_HANDLE_VALUE && !::CloseHandle(handle) ? last_error() : std::error_code{};
  }

 private:
  HANDLE handle_;
};

std::error_code write_handle(HANDLE handle, std::string_view data) {
  while (!data.empty()) {
    // WriteFile takes a DWORD length, so a larger view goes out in pieces of at most 1 GiB (1u <<
    // 30 bytes).
    const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(handle, data.data(), chunk, &written, nullptr)) return last_error();
    data.remove_prefix(written);
  }
  return {};
}

#endif

std::error_code write_stream(std::FILE* stream, std::string_view data) {
  // fflush pushes the buffered bytes on now, so a stream that refuses them, such as a closed pipe,
  // is reported here as io_error.
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), stream) != data.size()) {
    return std::make_error_code(std::errc::io_error);
  }
  return std::fflush(stream) == 0 ? std::error_code{} : std::make_error_code(std::errc::io_error);
}

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> arguments;
  int count = 0;
  // argc and argv are ignored here, and the arguments are rebuilt from the wide command line. A
  // null answer gives an empty vector, and the array is freed with LocalFree.
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) arguments.push_back(path_to_utf8(fs::path(wide[i])));
  if (wide != nullptr) ::LocalFree(wide);
  return arguments;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

fs::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  // Going through u8string makes fs::path read the bytes as UTF-8 rather than in the ANSI code
  // page; POSIX takes the bytes as they are.
  return fs::path(std::u8string(text.begin(), text.end()));
#else
  return fs::path(std::string(text));
#endif
}

std::string path_to_utf8(const fs::path& path, bool generic) {
#ifdef _WIN32
  const std::u8string text = generic ? path.generic_u8string() : path.u8string();
  return std::string(text.begin(), text.end());
#else
  return generic ? path.generic_string() : path.string();
#endif
}

void use_binary_standard_streams() {
#ifdef _WIN32
  // Text mode would turn \n into \r\n on output and drop \r on input, which would change the
  // document's bytes.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

bool standard_error_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

std::error_code write_standard_output(std::string_view data) { return write_stream(stdout, data); }

void write_standard_error(std::string_view data) { write_stream(stderr, data); }

std::error_code read_standard_input(std::string& out) {
#ifdef _WIN32
  char buffer[1 << 16];
  for (;;) {
    // A short fread means end of file or an error, and ferror tells which of the two it was.
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
    out.append(buffer, n);
    if (n < sizeof buffer) return std::ferror(stdin) ? std::make_error_code(std::errc::io_error) : std::error_code{};
  }
#else
  return read_fd(STDIN_FILENO, out);
#endif
}

std::error_code read_file(const fs::path& path, std::string& out, FileMeta* meta) {
#ifdef _WIN32
  (void)meta;
  std::error_code error;
  // The folder is tested by path before CreateFileW, so a folder fails with is_a_directory.
  if (fs::is_directory(path, error)) return is_a_directory();
  Handle handle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return last_error();
  LARGE_INTEGER size{};
  // The size is only a reservation. Reading goes on until ReadFile returns 0 bytes, so a file that
  // changes size meanwhile is read as it then is.
  if (::GetFileSizeEx(handle.get(), &size)) out.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handle.get(), buffer, sizeof buffer, &n, nullptr)) return last_error();
    if (n == 0) return {};
    out.append(buffer, n);
  }
#else
  // The file is opened first and then checked with fstat on the same descriptor, so the folder
  // test and the meta apply to the very file that is read.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return is_a_directory();
  if (meta != nullptr) {
    // Only the permission bits are kept, without the file-type bits, so the value can go straight
    // to fchmod.
    meta->mode = st.st_mode & 07777;
    meta->owner = st.st_uid;
    meta->group = st.st_gid;
    meta->known = true;
    meta->keep_owner = true;
  }
  // The reservation is made only for a regular file, since st_size tells nothing about a pipe or a
  // device.
  if (S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  return read_fd(fd.get(), out);
#endif
}

FileMeta existing_meta(const fs::path& path) {
  FileMeta meta;
#ifndef _WIN32
  struct stat st {};
  // stat follows links and fills in the mode only. keep_owner stays false, so an -o target is
  // never chowned. On failure known stays false, and write_temporary falls back to creation_mode.
  if (::stat(path.c_str(), &st) == 0) {
    meta.mode = st.st_mode & 07777;
    meta.known = true;
  }
#else
  (void)path;
#endif
  return meta;
}

fs::path resolve_link(const fs::path& path) {
  std::error_code error;
  // A path that is not a link, or whose check fails, comes back as given. So does a link whose
  // target canonical cannot resolve.
  if (!fs::is_symlink(path, error)) return path;
  fs::path target = fs::canonical(path, error);
  return error ? path : target;
}

fs::path write_temporary(const fs::path& target, std::string_view data, const FileMeta* meta, bool sync,
                         std::error_code& error) {
  fs::path folder = target.parent_path();
  // A bare file name has an empty parent, and "." puts the temporary in the current folder, where
  // such a target also lies.
  if (folder.empty()) folder = ".";
#ifdef _WIN32
  (void)meta;
  // A name no other run picks: a random suffix, created only if it is new.
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0;; ++attempt) {
    wchar_t suffix[17];
    // The 64-bit draw printed as 16 hex digits, plus the terminator, fills all 17 wide characters.
    std::swprintf(suffix, 17, L"%016llx", static_cast<unsigned long long>(random()));
    fs::path temporary = folder / (fs::path(std::string(kTemporaryPrefix)).native() + suffix);
    Handle handle(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
      // CREATE_NEW fails on an existing name. A clash retries with a new suffix, up to 17 attempts
      // in all, after which the error is answered.
      if (::GetLastError() == ERROR_FILE_EXISTS && attempt < 16) continue;
      error = last_error();
      return {};
    }
    error = write_handle(handle.get(), data);
    if (!error && sync && !::FlushFileBuffers(handle.get())) error = last_error();
    if (!error) error = handle.close();
    if (error) {
      // The handle is closed before DeleteFileW because it was opened with no sharing. If close
      // already ran, this second call does nothing.
      handle.close();
      ::DeleteFileW(temporary.c_str());
      return {};
    }
    return temporary;
  }
#else
  std::string name = (folder / std::string(kTemporaryPrefix)).string() + "XXXXXX";
  // mkstemp fills the X characters in `name` itself and creates the file exclusively, so `name` is
  // the path to answer or to unlink.
  FileDescriptor fd(::mkstemp(name.data()));
  if (fd.get() < 0) {
    error = last_error();
    return {};
  }
  error = write_fd(fd.get(), data);
  // A privileged user can and must hand the new file back to the old one's
  // owner; an unprivileged one cannot (EPERM) and keeps it.
  if (!error && meta != nullptr && meta->keep_owner && ::fchown(fd.get(), meta->owner, meta->group) != 0 &&
      errno != EPERM) {
    error = last_error();
  }
  // The mode is always set here. Known meta keeps the old file's mode; otherwise the file gets the
  // umask-based mode a plain new file would have.
  const unsigned mode = meta != nullptr && meta->known ? meta->mode : creation_mode();
  if (!error && ::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) error = last_error();
  // The file is synced here only for sync_each. Otherwise settle_writes syncs it later, in a
  // batch.
  if (!error && sync && ::fsync(fd.get()) != 0) error = last_error();
  if (!error) error = fd.close();
  if (error) {
    ::unlink(name.c_str());
    return {};
  }
  return fs::path(name);
#endif
}

bool sync_file_systems(const std::vector<fs::path>& temporaries) {
#ifdef __linux__
  // One temporary per file system (told apart by device) is enough to name it.
  std::set<dev_t> synced;
  for (const fs::path& temporary : temporaries) {
    struct stat st {};
    if (::stat(temporary.c_str(), &st) != 0) return false;
    // insert answers false for a device already seen, so each file system is synced once. Any
    // stat, open or syncfs failure answers false.
    if (!synced.insert(st.st_dev).second) continue;
    FileDescriptor fd(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::syncfs(fd.get()) != 0) return false;
  }
  return true;
#else
  (void)temporaries;
  return false;
#endif
}

std::error_code sync_file(const fs::path& path) {
#ifdef _WIN32
  Handle handle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE || !::FlushFileBuffers(handle.get())) return last_error();
  return handle.close();
#else
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) return last_error();
  return fd.close();
#endif
}

std::error_code replace_with(const fs::path& temporary, const fs::path& target) {
  std::error_code error;
#ifdef _WIN32
  // ReplaceFileW keeps the old file's attributes and security; a target that
  // does not exist yet is a plain move. Both go to the disk before answering.
  if (!::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                      nullptr) &&
      !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = last_error();
    ::DeleteFileW(temporary.c_str());
  }
#else
  // rename replaces the target in one step only within one file system, and write_temporary
  // ensures that by creating the temporary in the target's folder.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = last_error();
    ::unlink(temporary.c_str());
  }
#endif
  return error;
}

void sync_folder(const fs::path& folder) {
#ifndef _WIN32
  // An empty folder means the current one, as with bare file names. Its fsync records the renamed
  // directory entries.
  FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
#else
  (void)folder;
#endif
}

std::error_code write_directly(const fs::path& path, std::string_view data) {
#ifdef _WIN32
  Handle handle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return last_error();
  std::error_code error = write_handle(handle.get(), data);
  return error ? error : handle.close();
#else
  // There is no O_CREAT, and OPEN_EXISTING on Windows, so the path must already exist. The main
  // code calls this only for an existing file that is not a regular one.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  std::error_code error = write_fd(fd.get(), data);
  return error ? error : fd.close();
#endif
}

// On Windows the category's own message() is used for GetLastError codes as well as generic ones.
std::string error_text(const std::error_code& error) {
#ifdef _WIN32
  return error.message();
#else
  // The generic category's text is strerror's.
  return error.category() == std::generic_category() || error.category() == std::system_category()
             ? std::string(std::strerror(error.value()))
             : error.message();
#endif
}

}  // namespace svg_sift::cli
