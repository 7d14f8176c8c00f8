// SvgFilter: the filter core's configuration and its one operation,
// filter_document, which streams a document from the reader to the writer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "url/data_url.hpp"
#include "xml/reader.hpp"
#include "xml/writer.hpp"

namespace svg_sift::filter {

enum class DataUrlVerdict : std::uint8_t { Keep, Drop };

// Decides which data: URLs survive. Called at most once per reference, on the
// thread of the run; must only read its own state.
class DataUrlHook {
 public:
  virtual ~DataUrlHook() = default;
  virtual DataUrlVerdict decide(const url::DataUrl& data_url) const = 0;
  // A hook that decides by the MIME type alone answers false and is given an
  // empty body, which spares decoding every kept data: URL's body.
  virtual bool reads_body() const { return true; }
  // A hook that reads no body may also decide by the record's type and
  // subtype before the record is built, given them as written (the record's
  // are their ASCII lowercasing); nullopt leaves the decision to decide().
  virtual std::optional<DataUrlVerdict> decide_by_essence(const url::MimeTypeEssence&) const {
    return std::nullopt;
  }
};

class FilterObserver;

enum class FilterErrorKind : std::uint8_t { ReadFailed, WriteFailed };

struct FilterError {
  FilterErrorKind kind = FilterErrorKind::ReadFailed;
  xml::XmlReadError read_error;    // ReadFailed
  xml::XmlWriteError write_error;  // WriteFailed from the writer
  bool nothing_written = false;    // WriteFailed: "No acceptable SVG elements found"

  // The fixed text users see; the detail above never reaches it.
  std::string_view message() const {
    return kind == FilterErrorKind::ReadFailed ? "XML parsing error" : "XML encoding error";
  }
};

// The text carried inside WriteFailed when no element was written.
inline constexpr std::string_view kNoAcceptableElements = "No acceptable SVG elements found";

// Success, or the error that ended the run.
struct FilterResult {
  bool ok = true;
  FilterError error;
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

  // Streams `input` to `output` (appending). On failure `output` may hold
  // partial output, which the caller discards.
  FilterResult filter_document(std::string_view input, xml::OutputBuffer& output) const;
  // The same, with the output copied into a string at the end.
  FilterResult filter_document(std::string_view input, std::string& output) const;

 private:
  std::unique_ptr<DataUrlHook> hook_;
  FilterObserver* observer_ = nullptr;
};

}  // namespace svg_sift::filter
