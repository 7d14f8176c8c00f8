// SvgFilter: the filter core's configuration and its one operation,
// filter_document, which streams a document from the reader to the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xml/read_error.hpp"

namespace svg_sift::url {
class DataUrlView;
}  // namespace svg_sift::url

namespace svg_sift::filter {

enum class DataUrlVerdict : std::uint8_t { Keep, Drop };

// Decides which data: URLs survive. Called at most once per reference, on the
// thread of the run, with a data: URL that the processor accepts; must only
// read its own state. The view works out only what the hook reads of it, so a
// hook that decides by the MIME type never has the body decoded.
class DataUrlHook {
 public:
  virtual ~DataUrlHook() = default;
  virtual DataUrlVerdict decide(const url::DataUrlView& data_url) const = 0;
};

class FilterObserver;

enum class FilterErrorKind : std::uint8_t { ReadFailed, WriteFailed };

struct FilterError {
  FilterErrorKind kind = FilterErrorKind::ReadFailed;
  xml::XmlReadError read_error;  // ReadFailed
  // WriteFailed because no element was written ("No acceptable SVG elements
  // found"), rather than because the writer refused an event.
  bool nothing_written = false;
  // WriteFailed because the output would make a renderer instantiate too
  // much (InstantiationBudget).
  bool over_instance_budget = false;

  // The fixed text users see; the detail above never reaches it.
  std::string_view message() const {
    return kind == FilterErrorKind::ReadFailed ? "XML parsing error" : "XML encoding error";
  }
};

// Success, or the error that ended the run.
// What a written document would make a renderer instantiate.
struct InstanceCount {
  // The written elements plus every instance the references make. Exact when
  // within the budget; past it, counting stops somewhere above the budget.
  std::uint64_t instances = 0;
  std::uint64_t written_elements = 0;
  bool over_budget = false;
};

struct FilterResult {
  bool ok = true;
  FilterError error;
  // What the written document would make a renderer instantiate, once the
  // whole document has been read.
  InstanceCount instances;
};

// Where the output of a successful run goes: asked once, with the output's
// exact size, for the place to copy it to; nullptr takes nothing.
class OutputSink {
 public:
  virtual char* room_for(std::size_t size) = 0;

 protected:
  ~OutputSink() = default;
};

class SvgFilter {
 public:
  SvgFilter() = default;

  // Installs the hook, releasing any earlier one.
  void set_data_url_hook(std::unique_ptr<DataUrlHook> hook) { hook_ = std::move(hook); }
  const DataUrlHook* data_url_hook() const { return hook_.get(); }

  bool sort_attributes = true;
  bool strip_namespace_prefixes = true;

  // Told what each run leaves out (filter/observer.hpp); none by default. The
  // observer is not owned, and a filter with one must not run on two threads
  // at once. It changes nothing in the output.
  void set_observer(FilterObserver* observer) { observer_ = observer; }
  FilterObserver* observer() const { return observer_; }

  // Streams `input` through the filter and, on success only, hands the whole
  // output to `sink`.
  FilterResult filter_document(std::string_view input, OutputSink& sink) const;
  // The same, appending the output to `output`, which a failed run leaves as
  // it was.
  FilterResult filter_document(std::string_view input, std::string& output) const;

 private:
  std::unique_ptr<DataUrlHook> hook_;
  FilterObserver* observer_ = nullptr;
};

}  // namespace svg_sift::filter
