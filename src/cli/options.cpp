// Reading svg-sift's command line: GNU-style short and long options, the
// checks between them, and the help text.
#include "cli/options.hpp"

#include <algorithm>
#include <charconv>

#include "common/limits.hpp"
#include "url/mime.hpp"

namespace svg_sift::cli {

// kUsageLine holds only the one-line synopsis, ending in a newline; kHelp below is the full text,
// and each option it names is parsed through kOptions in parse_arguments.
const std::string_view kUsageLine =
    "Usage: svg-sift [OPTION]... [FILE|FOLDER]...\n";

// The pairing rules this text states, such as --format only with --explain, or -r needing a mode
// that writes or reports, are the ones check_combinations enforces.
const std::string_view kHelp =
    "Make untrusted SVG safe to serve: keep only allowlisted SVG elements and\n"
    "attributes, reduce references to relative ones, clean CSS. Every document\n"
    "written ends with one newline after the filtered bytes, so a second run\n"
    "changes nothing.\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input. One input is written\n"
    "to standard output, or to -o FILE.\n"
    "\n"
    "Where results go:\n"
    "  -o, --output PATH     write the result to the file PATH (one input; - is\n"
    "                        standard output), replaced only on success; with\n"
    "                        -r, the folder PATH receives a filtered copy of\n"
    "                        the SVG files below the one input FOLDER\n"
    "  -i, --in-place        rewrite each FILE with its filtered form; a file\n"
    "                        that fails, or that would not change, is left as\n"
    "                        it is\n"
    "  -r, --recursive       filter every file named *.svg (any letter case)\n"
    "                        below each FOLDER; symbolic links are not followed\n"
    "      --check           write nothing; list the files that would change and\n"
    "                        exit 1 if there is any\n"
    "      --diff            write nothing; print a unified diff of each file\n"
    "                        that would change\n"
    "      --explain         print what the filter removes from each input and\n"
    "                        why, with its line and column; the filtered\n"
    "                        document is written only with -i or -o\n"
    "      --format FORMAT   for --explain: text (the default) or json, one JSON\n"
    "                        object per line\n"
    "\n"
    "Which files -r takes:\n"
    "      --exclude GLOB    leave out files and folders that match GLOB\n"
    "                        (repeatable); a GLOB without / is matched against\n"
    "                        names, one with / against the path below FOLDER;\n"
    "                        * and ? stay within a name, ** crosses folders\n"
    "      --no-default-excludes\n"
    "                        also take hidden files and folders and .git,\n"
    "                        node_modules, .venv, venv, __pycache__, build and\n"
    "                        dist, which are left out by default\n"
    "\n"
    "Filtering:\n"
    "  -k, --keep-data TYPE/SUBTYPE\n"
    "                        keep data: URLs of this MIME type (repeatable); the\n"
    "                        value is compared byte for byte with the URL's\n"
    "                        type/subtype, which are always lower case, so it\n"
    "                        must be lower case too, such as image/png; without\n"
    "                        it every data: URL is dropped\n"
    "\n"
    "Running:\n"
    "  -j, --jobs N          filter N files at a time (default: one per core)\n"
    "  -q, --quiet           show errors only\n"
    "  -v, --verbose         end with a summary line: files, changed, failed,\n"
    "                        bytes and time (on a terminal there is one anyway)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "Exit status: 0 when every input was filtered (and, with --check, none would\n"
    "change), 1 when any failed (each is reported on standard error as\n"
    "FILE: MESSAGE) or --check found one to change, 2 for a usage error.\n";

namespace {

// Accepts only a whole string of decimal digits naming 1 to kMaxJobs. from_chars into an unsigned
// takes no sign or spaces, so "+4", " 4", "4x" and "0" all give nullopt. So does a value too large
// for unsigned, for which error is result_out_of_range.
std::optional<unsigned> parse_jobs(std::string_view value) {
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  if (error != std::errc{} || end != value.data() + value.size() || jobs == 0 || jobs > limits::kMaxJobs) {
    return std::nullopt;
  }
  return jobs;
}

// Rules run in a fixed order and the first one that fails gives the message. For example, -i -o x
// --check reports the -i/-o clash, not the --check one. Returns nullopt when the combination is
// usable.
std::optional<std::string> check_combinations(const Options& options) {
  // With -h or -V no other rule runs, so any other options given beside them are accepted as they
  // stand.
  if (options.help || options.version) return std::nullopt;
  if (options.in_place && options.output) return "--in-place and -o/--output exclude each other";
  if (options.quiet && options.verbose) return "--quiet and --verbose exclude each other";
  if (options.check || options.diff) {
    const std::string_view name = options.check ? "--check" : "--diff";
    if (options.in_place || options.output) return std::string(name) + " writes nothing, so it takes no -i or -o";
    if (options.explain) return std::string(name) + " and --explain exclude each other";
  }
  if (options.format && !options.explain) return "--format goes with --explain";
  // -r on its own has no place to put results, so it must come with one of the listed modes.
  if (options.recursive && !options.in_place && !options.output && !options.reports_only() && !options.explain) {
    return "-r/--recursive needs --in-place, -o FOLDER, --check, --diff or --explain";
  }
  // Only an input exactly equal to "-" counts as standard input here; "./-" is an ordinary file
  // name.
  if (std::count(options.inputs.begin(), options.inputs.end(), kStdinName) > 1) {
    return "standard input can be read once";
  }
  // With -i, the -o rules below cannot apply, since -i with -o was refused above. So it returns
  // here once every input is a real file.
  if (options.in_place) {
    if (options.inputs.empty()) return "--in-place needs at least one FILE";
    for (const std::string& input : options.inputs) {
      if (input == kStdinName) return "--in-place cannot rewrite standard input";
    }
    return std::nullopt;
  }
  // Reached only without -i. With -r the single input is the FOLDER to copy below -o; without -r
  // it is the one document written to -o.
  if (options.output && options.inputs.size() > 1) {
    return options.recursive ? "-r with -o copies one FOLDER" : "-o/--output takes one input";
  }
  // An empty input list means standard input, which cannot be walked as a folder.
  if (options.recursive && options.output && (options.inputs.empty() || options.inputs.front() == kStdinName)) {
    return "-r with -o needs the FOLDER to copy";
  }
  // This compares the optional's string with "-", which as an -o target means standard output, and
  // that cannot receive a folder of copies.
  if (options.recursive && options.output == kStdinName) return "-r with -o needs a FOLDER to write to";
  // Without -i, -o, --check, --diff or --explain, the result goes to standard output, so only one
  // input is allowed; -o with several inputs was already refused above.
  if (!options.reports_only() && !options.explain && options.inputs.size() > 1) {
    return "several inputs need --in-place, --check, --diff or --explain";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> keep_data_problem(std::string_view value) {
  const std::optional<url::MimeTypeEssence> essence = url::split_bare_mime_type(value);
  // "*" is a token character, but no type or subtype is written that way:
  // as a wildcard it would never match.
  const bool plain =
      std::none_of(value.begin(), value.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '*'; });
  if (essence && plain) return std::nullopt;
  return "--keep-data '" + std::string(value) +
         "' can never match: it is compared byte for byte with a data: URL's "
         "type/subtype, which the data: URL processor always gives in lower case and without "
         "parameters; give a lower-case TYPE/SUBTYPE of MIME token characters, such as image/png "
         "(no wildcards, spaces, parameters or empty parts)";
}

// Reads argv once, left to right, applying each option as it is met. A repeated flag simply stays
// set, and repeated -k or --exclude values accumulate in order. The first error stops the walk and
// leaves options partly filled. Combination rules run only after every argument is read, so the
// order of options does not matter to them.
std::optional<std::string> parse_arguments(int argc, const char* const* argv, Options& options) {
  enum class Takes { Nothing, Value };
  struct OptionSpec {
    char short_name;  // or a code of its own for long-only options
    std::string_view long_name;
    Takes takes;
  };
  // These codes sit below ' ', and the short lookup skips any short_name not above ' ', so no byte
  // after a single '-' can select a long-only option.
  constexpr char kCheck = 1, kDiff = 2, kExplain = 3, kFormat = 4, kExclude = 5, kNoDefaultExcludes = 6;
  constexpr OptionSpec kOptions[] = {
      {'o', "output", Takes::Value},
      {'i', "in-place", Takes::Nothing},
      {'r', "recursive", Takes::Nothing},
      {'k', "keep-data", Takes::Value},
      {'j', "jobs", Takes::Value},
      {'q', "quiet", Takes::Nothing},
      {'v', "verbose", Takes::Nothing},
      {'h', "help", Takes::Nothing},
      {'V', "version", Takes::Nothing},
      {kCheck, "check", Takes::Nothing},
      {kDiff, "diff", Takes::Nothing},
      {kExplain, "explain", Takes::Nothing},
      {kFormat, "format", Takes::Value},
      {kExclude, "exclude", Takes::Value},
      {kNoDefaultExcludes, "no-default-excludes", Takes::Nothing},
  };

  // Long and short forms both find an OptionSpec and pass its short_name here, so each option's
  // effect is written once. value is empty for options that take none.
  auto apply = [&](char name, std::string_view value) -> std::optional<std::string> {
    switch (name) {
      case 'o':
        // -o given twice is an error, while a second -j or --format simply replaces the earlier
        // value.
        if (options.output) return "-o/--output given more than once";
        options.output = std::string(value);
        break;
      case 'i': options.in_place = true; break;
      case 'r': options.recursive = true; break;
      case 'k': {
        // Validation first guarantees a '/', so slash is never npos; for example, "image/svg+xml"
        // is stored as ("image", "svg+xml").
        if (std::optional<std::string> problem = keep_data_problem(value)) return problem;
        const std::size_t slash = value.find('/');
        options.keep_data.emplace_back(std::string(value.substr(0, slash)), std::string(value.substr(slash + 1)));
        break;
      }
      case 'j': {
        const std::optional<unsigned> jobs = parse_jobs(value);
        if (!jobs) {
          return "--jobs needs a whole number from 1 to " + std::to_string(limits::kMaxJobs) + ", got '" +
                 std::string(value) + "'";
        }
        options.jobs = *jobs;
        break;
      }
      case 'q': options.quiet = true; break;
      case 'v': options.verbose = true; break;
      case 'h': options.help = true; break;
      case 'V': options.version = true; break;
      case kCheck: options.check = true; break;
      case kDiff: options.diff = true; break;
      case kExplain: options.explain = true; break;
      case kFormat:
        if (value == "text") {
          options.format = ExplainFormat::Text;
        } else if (value == "json") {
          options.format = ExplainFormat::Json;
        } else {
          return "--format is text or json, got '" + std::string(value) + "'";
        }
        break;
      case kExclude: options.excludes.emplace_back(value); break;
      case kNoDefaultExcludes: options.default_excludes = false; break;
      default: break;
    }
    return std::nullopt;
  };

  bool options_ended = false;
  for (int index = 1; index < argc; ++index) {
    const std::string_view arg = argv[index];
    // A lone "-" (standard input) and any word not starting with '-' are inputs; after "--" every
    // argument is an input, even "-x".
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      options.inputs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Long names must match exactly, with no abbreviation. A value follows '=' or is the next
    // argument, whatever that starts with, so "--output --check" writes to a file named --check,
    // and "--format=" gives an empty value.
    if (arg.starts_with("--")) {
      const std::string_view body = arg.substr(2);
      const std::size_t equals = body.find('=');
      const std::string_view name = body.substr(0, equals);
      const OptionSpec* spec = nullptr;
      for (const OptionSpec& candidate : kOptions) {
        if (candidate.long_name == name) spec = &candidate;
      }
      if (spec == nullptr) return "unknown option '--" + std::string(name) + "'";
      std::string_view value;
      if (spec->takes == Takes::Value) {
        if (equals != std::string_view::npos) {
          value = body.substr(equals + 1);
        } else if (index + 1 < argc) {
          value = argv[++index];
        } else {
          return "option '--" + std::string(name) + "' needs a value";
        }
      } else if (equals != std::string_view::npos) {
        return "option '--" + std::string(name) + "' takes no value";
      }
      if (auto error = apply(spec->short_name, value)) return error;
      continue;
    }
    // A cluster of short options, such as -ri, or -o FILE / -oFILE.
    for (std::size_t pos = 1; pos < arg.size(); ++pos) {
      const OptionSpec* spec = nullptr;
      for (const OptionSpec& candidate : kOptions) {
        if (candidate.short_name == arg[pos] && candidate.short_name > ' ') spec = &candidate;
      }
      if (spec == nullptr) return "unknown option '-" + std::string(1, arg[pos]) + "'";
      std::string_view value;
      // A letter that takes a value consumes the rest of the cluster. "-rofile" sets -r and then
      // -o with "file", while "-ro file" takes the next argument. Setting pos to arg.size() ends
      // the cluster.
      if (spec->takes == Takes::Value) {
        if (pos + 1 < arg.size()) {
          value = arg.substr(pos + 1);
        } else if (index + 1 < argc) {
          value = argv[++index];
        } else {
          return "option '-" + std::string(1, arg[pos]) + "' needs a value";
        }
        pos = arg.size();
      }
      if (auto error = apply(spec->short_name, value)) return error;
    }
  }
  // Runs only once every argument is applied, so the rules see the final state whatever order the
  // options came in.
  return check_combinations(options);
}

}  // namespace svg_sift::cli
