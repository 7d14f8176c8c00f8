// svg-sift: the command-line front end that runs the filter over standard
// input, named files or folder trees, with no Python at run time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cli/diff.hpp"
#include "cli/explain.hpp"
#include "cli/files.hpp"
#include "cli/options.hpp"
#include "cli/progress.hpp"
#include "cli/walk.hpp"
#include "common/limits.hpp"
#include "filter/mime_allowlist.hpp"
#include "filter/svg_filter.hpp"

#ifndef SVG_SIFT_VERSION
#define SVG_SIFT_VERSION "unknown"
#endif

namespace {

using namespace svg_sift::cli;
using svg_sift::filter::MimeAllowlistHook;
using svg_sift::filter::SvgFilter;
namespace limits = svg_sift::limits;

constexpr std::string_view kStdinLabel = "<stdin>";

// A batch with at least this many files is made durable by one syncfs per
// file system rather than one fsync per file (Linux); below it the fsyncs,
// spread over the workers, cost less than flushing the whole file system.
constexpr std::size_t kSyncfsMinFiles = 64;

// Where a run's results go.
enum class Destination : std::uint8_t {
  Stdout,      // the one input's document to standard output
  OutputFile,  // -o FILE
  InPlace,     // -i
  Tree,        // -r FOLDER -o FOLDER
  Report,      // --check, --diff, or --explain without -i or -o: nothing written
};

struct Job {
  bool from_stdin = false;
  fs::path path;
  std::string label;
  fs::path destination;  // OutputFile and Tree
  std::uint64_t size = 0;
};

struct Outcome {
  std::string out;    // for standard output
  std::string error;  // the message line for standard error
  bool failed = false;
  bool changed = false;
  std::uint64_t bytes = 0;
  fs::path temporary;  // written, waiting to be moved to `target`
  fs::path target;
};

std::string error_line(std::string_view label, std::string_view message) {
  std::string line(label);
  line += ": ";
  line += message;
  line += '\n';
  return line;
}

// One worker's filter, with its own hook and observer: a filter is only
// read during a run, but an observer is written. The hook holds an empty list
// (every data: URL dropped) when no --keep-data is given: the same outcome as
// the Python entry, which installs no hook at all for an empty allowlist.
struct Worker {
  explicit Worker(const Options& options) {
    filter.set_data_url_hook(std::make_unique<MimeAllowlistHook>(options.keep_data));
    if (options.explain) filter.set_observer(&explainer);
  }
  SvgFilter filter;
  Explainer explainer;
  std::string filtered;
};

class Runner {
 public:
  Runner(const Options& options, Destination destination)
      : options_(options), destination_(destination) {}

  int run(std::vector<Job> jobs, std::size_t walk_failures);

 private:
  void process(Worker& worker, const Job& job, Outcome& outcome, bool sync_each) const;
  void run_batch(const std::vector<Job>& jobs, std::size_t begin, std::size_t end, std::vector<Outcome>& outcomes,
                 Progress& progress);
  void settle_writes(std::vector<Outcome>& outcomes, bool synced_each);

  const Options& options_;
  Destination destination_;
  std::vector<std::unique_ptr<Worker>> workers_;
  bool stdout_failed_ = false;
};

void Runner::process(Worker& worker, const Job& job, Outcome& outcome, bool sync_each) const {
  std::string input;
  FileMeta meta;
  fs::path source = job.path;
  if (destination_ == Destination::InPlace) source = resolve_link(job.path);
  const std::error_code read_error = job.from_stdin ? read_standard_input(input)
                                                    : read_file(source, input, &meta);
  outcome.bytes = input.size();
  if (read_error) {
    outcome.failed = true;
    outcome.error = error_line(job.label, error_text(read_error));
    return;
  }
  worker.explainer.clear();
  std::string& document = worker.filtered;
  document.clear();
  const auto result = worker.filter.filter_document(input, document);
  if (!result.ok) {
    outcome.failed = true;
    outcome.error = error_line(job.label, result.error.message());
    // A document read to its end with nothing left is explained: the notes
    // say why its root went. One refused for its instances gets the count.
    if (options_.explain && result.error.nothing_written) {
      worker.explainer.format(job.label, options_.format.value_or(ExplainFormat::Text), outcome.out);
    } else if (options_.explain && result.error.over_instance_budget) {
      Explainer::format_instance_refusal(job.label, options_.format.value_or(ExplainFormat::Text), result.instances,
                                         outcome.out);
    }
    return;
  }
  // Text files end with a newline; the filter's own bytes end with ">".
  document.push_back('\n');
  outcome.changed = document != input;
  if (options_.explain) {
    worker.explainer.format(job.label, options_.format.value_or(ExplainFormat::Text), outcome.out);
  }

  std::error_code error;
  switch (destination_) {
    case Destination::Stdout:
      outcome.out = document;
      return;
    case Destination::Report:
      if (options_.diff) {
        unified_diff(job.label, input, document, outcome.out);
      } else if (options_.check && outcome.changed && !options_.quiet) {
        outcome.out += job.label + "\n";
      }
      return;
    case Destination::InPlace:
      // An unchanged file is not rewritten, so its time stamps stay.
      if (!outcome.changed) return;
      outcome.target = source;
      outcome.temporary = write_temporary(source, document, &meta, sync_each, error);
      break;
    case Destination::OutputFile: {
      outcome.target = resolve_link(job.destination);
      const fs::file_status status = fs::status(outcome.target, error);
      error.clear();
      if (fs::is_directory(status)) {
        error = std::make_error_code(std::errc::is_a_directory);
      } else if (fs::exists(status) && !fs::is_regular_file(status)) {
        // A device or a pipe is written to as it is.
        error = write_directly(outcome.target, document);
        outcome.target.clear();
      } else {
        const FileMeta kept = existing_meta(outcome.target);
        outcome.temporary = write_temporary(outcome.target, document, &kept, sync_each, error);
      }
      if (error) {
        outcome.failed = true;
        outcome.error = error_line(path_to_utf8(job.destination), error_text(error));
      }
      return;
    }
    case Destination::Tree: {
      outcome.target = job.destination;
      // A copy that already holds these bytes is left alone.
      std::string existing;
      if (!read_file(outcome.target, existing) && existing == document) {
        outcome.target.clear();
        return;
      }
      outcome.temporary = write_temporary(outcome.target, document, nullptr, sync_each, error);
      break;
    }
  }
  if (error) {
    outcome.failed = true;
    outcome.error = error_line(destination_ == Destination::Tree ? path_to_utf8(job.destination) : job.label,
                               error_text(error));
  }
}

// The files of [begin, end) are filtered by the workers, each taking the
// next file not yet taken; their temporaries are then made durable together
// and moved into place in order.
void Runner::run_batch(const std::vector<Job>& jobs, std::size_t begin, std::size_t end,
                       std::vector<Outcome>& outcomes, Progress& progress) {
  outcomes.assign(end - begin, Outcome{});
  const bool writes = destination_ == Destination::InPlace || destination_ == Destination::Tree ||
                      destination_ == Destination::OutputFile;
#ifdef __linux__
  const bool sync_each = writes && end - begin < kSyncfsMinFiles;
#else
  const bool sync_each = writes;
#endif
  std::atomic<std::size_t> next{begin};
  auto work = [&](Worker& worker) {
    for (std::size_t i = next++; i < end; i = next++) {
      Outcome& outcome = outcomes[i - begin];
      process(worker, jobs[i], outcome, sync_each);
      progress.file_done(jobs[i].size, outcome.failed);
    }
  };
  const std::size_t threads = std::min(workers_.size(), end - begin);
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work, std::ref(*workers_[t]));
  work(*workers_[0]);
  for (std::thread& helper : helpers) helper.join();
  if (writes) settle_writes(outcomes, sync_each);
}

// Makes the batch's temporaries durable, moves each over its target in
// order, then syncs each folder that changed once. After a crash at any
// point every target holds its old bytes or its new ones.
void Runner::settle_writes(std::vector<Outcome>& outcomes, bool synced_each) {
  std::vector<fs::path> temporaries;
  for (const Outcome& outcome : outcomes) {
    if (!outcome.temporary.empty()) temporaries.push_back(outcome.temporary);
  }
  if (temporaries.empty()) return;
  if (!synced_each && !sync_file_systems(temporaries)) {
    for (Outcome& outcome : outcomes) {
      if (outcome.temporary.empty()) continue;
      if (const std::error_code error = sync_file(outcome.temporary)) {
        std::error_code ignored;
        fs::remove(outcome.temporary, ignored);
        outcome.temporary.clear();
        outcome.failed = true;
        outcome.error = error_line(path_to_utf8(outcome.target), error_text(error));
      }
    }
  }
  std::set<fs::path> folders;
  for (Outcome& outcome : outcomes) {
    if (outcome.temporary.empty()) continue;
    if (const std::error_code error = replace_with(outcome.temporary, outcome.target)) {
      outcome.failed = true;
      outcome.error = error_line(path_to_utf8(outcome.target), error_text(error));
      continue;
    }
    folders.insert(outcome.target.parent_path());
  }
  for (const fs::path& folder : folders) sync_folder(folder);
}

int Runner::run(std::vector<Job> jobs, std::size_t walk_failures) {
  const auto started = std::chrono::steady_clock::now();
  unsigned threads = options_.jobs != 0 ? options_.jobs : std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::clamp<std::size_t>(jobs.size(), 1, threads));
  for (unsigned t = 0; t < threads; ++t) workers_.push_back(std::make_unique<Worker>(options_));

  std::uint64_t total_bytes = 0;
  for (const Job& job : jobs) total_bytes += job.size;
  const bool show_progress = !options_.quiet && options_.writes_files() && !options_.explain &&
                             (options_.recursive || jobs.size() > 1) && standard_error_is_terminal();
  Progress progress(show_progress, jobs.size(), total_bytes);

  std::size_t failed = walk_failures;
  std::size_t changed = 0;
  std::uint64_t bytes = 0;
  std::vector<Outcome> outcomes;
  for (std::size_t begin = 0; begin < jobs.size();) {
    // A batch ends at its file count or its byte count, whichever comes first.
    std::size_t end = begin;
    std::uint64_t batch_bytes = 0;
    while (end < jobs.size() && end - begin < limits::kMaxFilesPerBatch &&
           (end == begin || batch_bytes + jobs[end].size <= limits::kMaxBytesPerBatch)) {
      batch_bytes += jobs[end++].size;
    }
    if (destination_ == Destination::Tree) {
      // Folders are made here, once each, rather than by workers racing.
      std::set<fs::path> folders;
      for (std::size_t i = begin; i < end; ++i) folders.insert(jobs[i].destination.parent_path());
      for (const fs::path& folder : folders) {
        std::error_code ignored;
        fs::create_directories(folder, ignored);
      }
    }
    run_batch(jobs, begin, end, outcomes, progress);
    std::string errors;
    for (const Outcome& outcome : outcomes) {
      if (!outcome.out.empty() && !stdout_failed_) {
        if (const std::error_code error = write_standard_output(outcome.out)) {
          stdout_failed_ = true;
          errors += error_line("svg-sift: standard output", error_text(error));
          ++failed;
        }
      }
      errors += outcome.error;
      failed += outcome.failed ? 1 : 0;
      changed += outcome.changed ? 1 : 0;
      bytes += outcome.bytes;
    }
    if (!errors.empty()) progress.report(errors);
    begin = end;
  }
  progress.finish();

  if (options_.verbose) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    write_standard_error("svg-sift: " + std::to_string(jobs.size()) + " files, " + std::to_string(changed) +
                         (options_.reports_only() ? " would change, " : " changed, ") + std::to_string(failed) +
                         " failed, " + size_text(bytes) + " in " + time + "\n");
  }
  if (failed > 0) return kExitFailed;
  return options_.check && changed > 0 ? kExitFailed : kExitOk;
}

Destination destination_of(const Options& options) {
  if (options.in_place) return Destination::InPlace;
  if (options.output && options.recursive) return Destination::Tree;
  if (options.output && *options.output != kStdinName) return Destination::OutputFile;
  if (options.reports_only() || options.explain) return Destination::Report;
  return Destination::Stdout;
}

// The files a run takes: each input as named, or, with -r, the SVG files
// below each folder. Walk errors go to standard error and count as failures.
std::size_t gather_jobs(const Options& options, Destination destination, std::vector<Job>& jobs) {
  Excludes excludes;
  excludes.use_defaults(options.default_excludes);
  for (const std::string& pattern : options.excludes) excludes.add(pattern);

  std::vector<std::string> errors;
  std::vector<std::string> inputs = options.inputs;
  if (inputs.empty()) inputs.emplace_back(kStdinName);
  for (const std::string& input : inputs) {
    if (input == kStdinName) {
      Job job{true, {}, std::string(kStdinLabel), {}, 0};
      if (options.output) job.destination = path_from_utf8(*options.output);
      jobs.push_back(std::move(job));
      continue;
    }
    const fs::path path = path_from_utf8(input);
    std::error_code error;
    if (destination == Destination::Tree) {
      if (!fs::is_directory(path, error)) {
        errors.push_back(input + ": " + error_text(error ? error : std::make_error_code(std::errc::not_a_directory)));
        continue;
      }
      const fs::path root_out = path_from_utf8(*options.output);
      fs::create_directories(root_out, error);
      if (error) {
        errors.push_back(*options.output + ": " + error_text(error));
        continue;
      }
      excludes.add_folder(root_out);
      std::vector<FoundFile> found;
      find_svg_files(path, excludes, found, errors);
      for (FoundFile& file : found) {
        jobs.push_back({false, file.path, path_to_utf8(file.path), root_out / file.relative, file.size});
      }
      continue;
    }
    if (options.recursive && fs::is_directory(path, error)) {
      std::vector<FoundFile> found;
      find_svg_files(path, excludes, found, errors);
      for (FoundFile& file : found) jobs.push_back({false, file.path, path_to_utf8(file.path), {}, file.size});
      continue;
    }
    const std::uintmax_t size = fs::file_size(path, error);
    Job job{false, path, input, {}, error ? 0 : static_cast<std::uint64_t>(size)};
    if (options.output) job.destination = path_from_utf8(*options.output);
    jobs.push_back(std::move(job));
  }
  std::string text;
  for (const std::string& error : errors) text += error + "\n";
  write_standard_error(text);
  return errors.size();
}

}  // namespace

int main(int argc, char** argv) {
  use_binary_standard_streams();
  const std::vector<std::string> arguments = command_line_arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  Options options;
  if (std::optional<std::string> error =
          parse_arguments(static_cast<int>(pointers.size()), pointers.data(), options)) {
    write_standard_error("svg-sift: " + *error + "\n" + std::string(kUsageLine) +
                         "Try 'svg-sift --help' for more information.\n");
    return kExitUsage;
  }
  if (options.help) {
    return write_standard_output(std::string(kUsageLine) + std::string(kHelp)) ? kExitFailed : kExitOk;
  }
  if (options.version) return write_standard_output("svg-sift " SVG_SIFT_VERSION "\n") ? kExitFailed : kExitOk;

  const Destination destination = destination_of(options);
  std::vector<Job> jobs;
  const std::size_t walk_failures = gather_jobs(options, destination, jobs);
  Runner runner(options, destination);
  return runner.run(std::move(jobs), walk_failures);
}
