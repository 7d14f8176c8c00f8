// FilterObserver: an optional listener that a run tells what it leaves out
// and why, each with the byte offset in the decoded document it comes from.
// A filter without one pays a null test at the places below, all of them off
// the paths that keep content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "xml/event.hpp"

namespace svg_sift::filter {

// Why an attribute of a written start tag was left out.
enum class AttributeDrop : std::uint8_t {
  NotInTable,        // its name is not in the attribute table
  ForeignNamespace,  // in a namespace other than none (and XLink's href)
  UnsafeReference,   // a reference the reference policy refused
  SecondHref,        // a later href on a tag that already had one
  NoReferenceHere,   // an href on an element that takes no reference
  RefusedTarget,     // names an attribute that may not be animated
  HtmlBreakout,      // color on font, which ends SVG content in an HTML page
};

// Why a piece of CSS text was left out.
enum class StyleDrop : std::uint8_t { Import, Escape, ImageSet };

// The first byte of a name as written: its prefix, or its local name.
inline std::string_view name_start(const xml::QualifiedName& name) {
  return name.prefix.empty() ? name.local : name.prefix;
}

class FilterObserver {
 public:
  virtual ~FilterObserver() = default;

  // An element of the input removed with its whole subtree.
  virtual void element_removed(const xml::QualifiedName& name, std::size_t offset) = 0;
  virtual void attribute_dropped(const xml::XmlAttribute& attribute, std::string_view element,
                                 AttributeDrop why, std::size_t offset) = 0;
  // A reference (an href, or url(...) in CSS) that comes out different, or
  // not at all; a dropped href is told as an attribute dropped.
  virtual void reference_rewritten(std::string_view from, std::string_view to, std::size_t offset) = 0;
  virtual void reference_dropped(std::string_view reference, std::size_t offset) = 0;
  virtual void style_text_dropped(std::string_view text, StyleDrop why, std::size_t offset) = 0;

  // Where the run stands, kept up by the run itself so that the policies
  // can tell the place of any view they hold.

  // Called once the document is decoded; forgets everything before.
  void begin_document(std::string_view document) {
    document_ = document;
    anchor_ = 0;
    sheet_ = {};
    sheet_pieces_.clear();
  }
  // The offset that views outside the document stand for: that of `view`,
  // or `fallback` when `view` is not a view of the document.
  std::size_t set_anchor(std::string_view view, std::size_t fallback) { return anchor_ = offset_or(view, fallback); }
  std::size_t anchor() const { return anchor_; }
  // The decoded document of the last run, while its reader still holds it.
  std::string_view document() const { return document_; }
  // A style element's text is gathered from several events into one string;
  // each piece's start is noted, with where it came from.
  void add_sheet_piece(std::size_t sheet_offset, std::string_view source) {
    const bool exact = contains(document_, source);
    sheet_pieces_.push_back({sheet_offset, exact ? offset_or(source, 0) : anchor_, exact});
  }
  void set_sheet(std::string_view sheet) { sheet_ = sheet; }
  void end_sheet() {
    sheet_ = {};
    sheet_pieces_.clear();
  }

  // The offset in the document of the first byte of `view`: exact when it
  // lies in the document or in a gathered style sheet, else the anchor.
  std::size_t offset_of(std::string_view view) const;

 private:
  struct SheetPiece {
    std::size_t sheet_offset;
    std::size_t document_offset;
    bool exact;  // the piece is a view of the document, not of other text
  };
  // Whether `view` begins inside `text` (or at its end).
  static bool contains(std::string_view text, std::string_view view);
  std::size_t offset_or(std::string_view view, std::size_t fallback) const;

  std::string_view document_;
  std::size_t anchor_ = 0;
  std::string_view sheet_;
  std::vector<SheetPiece> sheet_pieces_;
};

}  // namespace svg_sift::filter
