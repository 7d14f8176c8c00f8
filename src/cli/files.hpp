// Files for svg-sift: reading, standard streams, temporary files made durable
// in batches and renamed over their targets, on POSIX and Windows alike.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace svg_sift::cli {

namespace fs = std::filesystem;

// What an in-place rewrite hands on from the old file to the new one. On
// Windows the replace call itself keeps the old file's attributes.
struct FileMeta {
#ifndef _WIN32
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
  bool known = false;       // mode, and owner and group, were read
  bool keep_owner = false;  // the new file goes to the old one's owner
#endif
};

// The command's arguments as UTF-8: argv as it is on POSIX; on Windows the
// UTF-16 command line, converted, since argv there is in the ANSI code page.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Paths from and to the UTF-8 text the command works in. `generic` gives /
// between the parts on every platform.
fs::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const fs::path& path, bool generic = false);

// Puts the standard streams in binary mode where there is such a thing.
void use_binary_standard_streams();
bool standard_error_is_terminal();

// Whole writes; answer an error code when the stream refuses.
std::error_code write_standard_output(std::string_view data);
void write_standard_error(std::string_view data);
std::error_code read_standard_input(std::string& out);

// Reads a whole file in binary; a folder fails as "Is a directory".
std::error_code read_file(const fs::path& path, std::string& out, FileMeta* meta = nullptr);

// What a file that is about to be replaced hands on (its mode, not its
// owner); nothing when it does not exist.
FileMeta existing_meta(const fs::path& path);

// A symbolic link is rewritten at its target, so the link itself survives.
fs::path resolve_link(const fs::path& path);

// A new file beside `target` (same folder, so same file system) holding
// `data`, with `meta` applied when it is known, or the mode of a new file.
// With `sync` its bytes are also flushed to the device before it is closed.
// Answers the temporary's path, or an empty path and the error.
fs::path write_temporary(const fs::path& target, std::string_view data, const FileMeta* meta, bool sync,
                         std::error_code& error);

// Makes every temporary in `temporaries` durable at once: one syncfs per file
// system on Linux. Answers false when that is not available or failed; the
// caller then syncs each file itself with sync_file.
bool sync_file_systems(const std::vector<fs::path>& temporaries);
std::error_code sync_file(const fs::path& path);

// Moves `temporary` over `target` in one step, readers seeing the old or the
// new file and never a part. On failure the temporary is removed.
std::error_code replace_with(const fs::path& temporary, const fs::path& target);

// Makes the renames in `folder` durable (POSIX); failure is no error.
void sync_folder(const fs::path& folder);

// Writes to a path that is not a regular file (a device, a pipe) directly.
std::error_code write_directly(const fs::path& path, std::string_view data);

// A message for an error, as strerror gives it on POSIX.
std::string error_text(const std::error_code& error);

}  // namespace svg_sift::cli
