// The instantiation budget: how many element instances a renderer would make
// of the written document, following every reference that copies content
// (use, markers, masks, clip paths, filters, patterns), gathered while the
// document is written and judged once at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_block.hpp"
#include "common/keyed_hash.hpp"
#include "filter/svg_filter.hpp"
#include "xml/event.hpp"

namespace svg_sift::filter {

// The attribute names the budget reads: path and points data, those read on
// any element that has one (an id, a reference, an animation's values and
// target), and the CSS values that may hold url(...).
inline constexpr std::string_view kBudgetReadNames[] = {"id", "to", "by", "href", "from", "values", "attributeName"};
inline constexpr std::string_view kBudgetCssNames[] = {"fill",      "mask",       "style",      "stroke",
                                                       "filter",    "clip-path",  "marker-mid", "marker-end",
                                                       "marker-start"};

// What the budget needs of a written attribute, as a bit set. The filter
// finds it with the attribute's entry in its table and hands the budget, per
// start tag, the attributes that carry one (TagRoles), so that the budget
// never looks at the others.
enum AttributeRole : std::uint8_t {
  kNoRole = 0,
  kPathDataRole = 1,  // d: its length bounds the vertices of the usual element
  kPointsRole = 2,    // points, likewise
  kReadRole = 4,      // href, to, by, from or values
  kCssRole = 8,       // style or a marker property whose written value may hold "("
  kIdRole = 16,       // id
  kUrlRole = 32,      // fill, stroke, mask, filter or clip-path whose written value may hold "("
  kRewrittenRole = 64,  // told by the filter of an attribute with a role whose value it rewrote
  kTargetRole = 128,    // attributeName
};

// The roles the filter takes off a CSS value it writes without "(".
inline constexpr std::uint8_t kParenRoles = kCssRole | kUrlRole;

// The CSS names whose url(#name) values the budget takes without the general
// route.
inline constexpr std::string_view kBudgetUrlNames[] = {"fill", "mask", "stroke", "filter", "clip-path"};

// The role of an attribute local name, its value unseen: the filter takes
// kParenRoles off a CSS value it writes without "(".
constexpr std::uint8_t attribute_role(std::string_view local) {
  if (local == "d") return kPathDataRole;
  if (local == "points") return kPointsRole;
  if (local == "id") return kIdRole;
  if (local == "attributeName") return kTargetRole;
  for (const std::string_view name : kBudgetReadNames) {
    if (local == name) return kReadRole;
  }
  for (const std::string_view name : kBudgetUrlNames) {
    if (local == name) return kUrlRole;
  }
  for (const std::string_view name : kBudgetCssNames) {
    if (local == name) return kCssRole;
  }
  return kNoRole;
}

// What the filter tells the budget of a start tag's written attributes,
// gathered in its one pass over them: the roles, or'd, and the attributes
// the budget reads without the general route, as received.
// filter_throughput on the corpus (callgrind): the budget's cost a pass from 12.7 to 11.9 million instructions against a second look at the attributes.
struct TagRoles {
  std::uint8_t roles = kNoRole;
  // Whether the kept attributes are written in byte order of their names;
  // else they are written in kept order.
  bool sorted = false;
  std::uint8_t url_count = 0;
  std::size_t geometry_bytes = 0;  // of the last d or points
  // The id's value, set only with kIdRole (left unset, as most tags have
  // none).
  const char* id_data;
  std::size_t id_size;
  // The kUrlRole attributes in kept order; their names differ.
  static constexpr std::size_t kMaxUrls = std::size(kBudgetUrlNames);
  const xml::XmlAttribute* urls[kMaxUrls];

  // A kept attribute written as received.
  SVG_SIFT_ALWAYS_INLINE void note(std::uint8_t role, const xml::XmlAttribute& attribute) {
    if (role == kNoRole) return;
    roles |= role;
    if (role == kIdRole) {
      id_data = attribute.value.data();
      id_size = attribute.value.size();
    } else if (role <= kPointsRole) {
      geometry_bytes = attribute.value.size();
    } else if (role == kUrlRole) {
      if (url_count < std::size(urls)) {
        urls[url_count++] = &attribute;
      } else {
        roles |= kRewrittenRole;
      }
    }
  }
  // A kept attribute whose value the filter rewrote: the general route reads it.
  void note_rewritten(std::uint8_t role) {
    if (role != kNoRole) roles |= role | kRewrittenRole;
  }
};

// Fed the written start tags, end tags and style sheets of one run in
// document order, each with O(1) work beyond a look at its attributes;
// count() then weighs the whole document in time and memory linear in what
// was recorded.
class InstantiationBudget {
 public:
  // The kinds of element a reference instantiates, and an element's own kind.
  enum Kind : std::uint8_t {
    kPattern = 1,
    kMarker = 2,
    kMask = 4,
    kClipPath = 8,
    kFilter = 16,
    kOtherElement = 32,
    kAnyResource = kPattern | kMarker | kMask | kClipPath | kFilter,
    kAnyElement = kAnyResource | kOtherElement,
  };

  // Forgets the last document and starts on `input`, which must outlive
  // count(): names that lie in it are kept as views. Keeps the storage of a
  // small document.
  void reset(std::string_view input);

  // A written start tag with its written attributes (values as written).
  void start_element(std::string_view local_name, std::span<const xml::XmlAttribute> attributes);

  // The same, told the kept attributes in kept order, their roles and the
  // attributes that carry them: an element whose attributes need no reading,
  // the most usual kind, is counted here without a look at them.
  // filter_throughput on the corpus (callgrind): the budget's cost from 20.1 to 18.0 million instructions.
  void start_element(std::string_view local_name, std::span<const xml::XmlAttribute> attributes,
                     const TagRoles& tag) {
    const std::uint8_t roles = tag.roles;
    if (roles < (kPathDataRole | kPointsRole) && (open_needing_vertices_ | pending_owner_) == 0 && !(local_name.size() == 4 && local_name == "line")) {
      ++depth_;
      ++elements_;
      // Path data holds at most one vertex per byte.
      vertices_ += tag.geometry_bytes;
      return;
    }
    // An id and no other role but geometry: the next most usual kind.
    // filter_throughput on the corpus (callgrind): the budget's cost a pass 0.3 million instructions less.
    if ((roles & ~(kPathDataRole | kPointsRole)) == kIdRole && roles != (kIdRole | kPathDataRole | kPointsRole) &&
        (open_needing_vertices_ | pending_owner_) == 0 && tag.id_size != 0) {
      start_element_with_id(local_name, std::string_view(tag.id_data, tag.id_size), tag.geometry_bytes);
      return;
    }
    // One url value and no other role but geometry: most often a fill or
    // stroke that names a gradient. Tried here, before the call to
    // start_element_by_roles, which it spares.
    // peer_throughput filter on the corpus (callgrind): 0.3 million instructions a pass fewer than trying it there.
    if ((roles & ~(kPathDataRole | kPointsRole)) == kUrlRole && roles != (kUrlRole | kPathDataRole | kPointsRole) &&
        tag.url_count == 1 && (open_needing_vertices_ | pending_owner_) == 0 &&
        start_element_with_url(local_name, *tag.urls[0], tag.geometry_bytes)) {
      return;
    }
    start_element_by_roles(local_name, attributes, tag);
  }

  // The end tag of the last written start tag still open, of which there is one.
  void end_element() {
    if (depth_ == close_depth_) {
      if (pending_owner_ != 0) {
        // An owner without a child: its notes count once, as noted.
        pending_owner_ = 0;
        close_depth_ = pending_.outer_close_depth;
      } else {
        close_scope();
      }
    }
    --depth_;
  }

  // The filtered text of a style element, as written.
  void style_sheet(std::string_view css);

  // The instances of the document recorded so far, stopping once the budget
  // is passed: more than limits::kMaxInstances and more than
  // limits::kMaxInstanceRatio times the written elements.
  InstanceCount count() {
    // Only a use, or a reference to a pattern, marker, mask, clip path or
    // filter with an id, instantiates anything: without one, as in most
    // documents, the written elements alone count, and no budget is below them.
    if (use_refs_ == 0 && ((named_kinds_ & kAnyResource) == 0 || (refs_.empty() && sheet_refs_.empty()))) {
      InstanceCount result;
      result.instances = elements_;
      result.written_elements = elements_;
      return result;
    }
    return count_instances();
  }

  // The budget of a document of `elements` written elements.
  static std::uint64_t budget_for(std::uint64_t elements);

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};

  // A name: a view of the input, or a piece of names_ when it is not there
  // (rewritten or decoded). Two words, so that it travels in registers.
  struct Name {
    std::uintptr_t at = 0;  // an address in the input, or an offset in names_
    std::size_t size = 0;   // kInNames set for a piece of names_
  };
  static constexpr std::size_t kInNames = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

  // How a reference's count of its target is multiplied.
  enum class Scale : std::uint8_t {
    Once,             // once
    ElementsOfScope,  // by the elements the instance of its owner's subtree holds
    VerticesOfScope,  // by the vertices the instance of its owner's subtree holds
    TargetsOfScope,   // by those vertices when the target is a marker, else those elements
  };

  // A written element whose subtree the counting needs: one with an id,
  // which references can name, or one whose reference is multiplied by what
  // its subtree holds. The subtree is a run of written elements, and the
  // references made inside it a run of refs_, both in document order.
  struct Scope {
    Name name;  // empty when the element has no id
    std::uint64_t first_element = 0;
    std::uint64_t elements = 0;  // the subtree's written elements, itself included
    std::uint64_t vertices = 0;  // a bound on the vertices a marker could meet in it
    std::size_t first_ref = 0;
    std::size_t end_ref = 0;
    // The scopes directly inside it, in document order.
    std::size_t first_child = kNone;
    std::size_t next_sibling = kNone;
    std::uint8_t kind = kOtherElement;
  };

  struct Reference {
    Name target;
    std::uint64_t owner = 0;     // the written element that makes it
    std::size_t scope = 0;       // the owner's scope, for a Scale other than Once
    std::size_t resolved = 0;    // the target's scope, or kNone; set by count()
    std::uint8_t accepts = 0;    // Kind bits of the targets that instantiate
    std::uint8_t resolved_kind = 0;
    Scale scale = Scale::Once;
    bool is_use = false;  // a use element's href: its content joins the user's
  };

  // An open written element that has a scope.
  struct Open {
    std::uint64_t depth = 0;
    std::size_t scope = 0;
    std::uint64_t vertices_before = 0;
    std::size_t last_child = kNone;
    bool needs_vertices = false;  // it has a reference that may name a marker
  };

  // The roles' overload past its first test: elements whose attributes are
  // ids, path or points data and the usual url(#name) values are counted
  // here, and every other goes to the general start_element.
  void start_element_by_roles(std::string_view local_name, std::span<const xml::XmlAttribute> attributes,
                              const TagRoles& tag);
  // An element whose only roles are a non-empty id and geometry, while no
  // owner is pending and no scope needs vertices: its scope at once.
  void start_element_with_id(std::string_view local_name, std::string_view id, std::size_t geometry_bytes);
  // start_element_with_id when scopes_ or open_ must grow or the id is not a
  // view of the input: makes the room and keeps the id, then records as it.
  void start_element_with_id_making_room(std::string_view local_name, std::string_view id,
                                         std::size_t geometry_bytes);
  // The recording of start_element_with_id, `id` kept and scopes_ and open_
  // with room for one more each.
  void scope_with_id(std::string_view local_name, Name id, std::size_t geometry_bytes);
  // An element whose only roles are one url value of the form url(#name)
  // and geometry, while no owner is pending and no scope needs vertices: its
  // reference noted at once, and for a fill or stroke the element made the
  // pending owner. False, with nothing recorded, for any other url value.
  bool start_element_with_url(std::string_view local_name, const xml::XmlAttribute& url, std::size_t geometry_bytes);
  // Opens `scope`, of an element at `depth`: filled in place, as a Reference is.
  void push_open(std::size_t scope, std::uint64_t depth, std::uint64_t vertices_before, bool needs_vertices) {
    Open& open = open_.emplace_back();
    open.depth = depth;
    open.scope = scope;
    open.vertices_before = vertices_before;
    open.last_child = kNone;
    open.needs_vertices = needs_vertices;
  }
  // The end of an element in open_: its scope's size and runs. Inline, as
  // end_element meets it once for every scope.
  void close_scope() {
    const Open& open = open_.back();
    Scope& scope = scopes_[open.scope];
    scope.elements = elements_ - scope.first_element;
    scope.vertices = vertices_ - open.vertices_before;
    scope.end_ref = refs_.size();
    open_needing_vertices_ -= open.needs_vertices ? 1 : 0;
    open_.pop_back();
    close_depth_ = open_.empty() ? kNoDepth : open_.back().depth;
  }
  // count() for a document that may instantiate something.
  InstanceCount count_instances();
  // The scope of the pending owner, made now that a child starts.
  void materialize_pending_owner();
  void take_deferred_references(std::size_t first_ref, std::size_t scope);
  std::size_t new_scope(std::uint64_t first_element, std::size_t first_ref);
  // A view when `name` lies in the input, else a copy.
  Name keep(std::string_view name) {
    if (in_input(name)) return Name{reinterpret_cast<std::uintptr_t>(name.data()), name.size()};
    return keep_copy(name);
  }
  bool in_input(std::string_view name) const {
    const auto at = reinterpret_cast<std::uintptr_t>(name.data());
    return at >= input_begin_ && at <= input_end_ && name.size() <= input_end_ - at;
  }
  Name keep_copy(std::string_view name);
  Name keep_fragment(std::string_view reference);
  void add_reference(Name target, std::uint8_t accepts, Scale scale, bool is_use);
  // The scope of the element being started, made on first need.
  std::size_t own_scope();
  void note_urls(std::string_view css_value, std::uint8_t accepts, Scale scale);
  void note_style_attribute(std::string_view css);
  std::string_view name_of(Name name) const {
    if ((name.size & kInNames) != 0) return {names_.data() + name.at, name.size & ~kInNames};
    return {reinterpret_cast<const char*>(name.at), name.size};
  }

  void resolve_targets();
  // What the instance of a scope holds through use references alone
  // (elements and vertices), and what it instantiates through every
  // reference; the two walks over the scopes.
  struct ContentPass;
  struct InstancePass;
  template <typename Pass>
  void walk(std::size_t root, Pass& pass);
  std::uint64_t content_elements(std::size_t scope) const;
  std::uint64_t content_vertices(std::size_t scope) const;
  std::uint64_t instances(std::size_t scope) const;
  std::uint64_t weight_of(const Reference& ref) const;
  bool makes_cycle(const Reference& ref) const {
    const Scope& target = scopes_[ref.resolved];
    return ref.owner >= target.first_element && ref.owner - target.first_element < target.elements;
  }
  bool instantiates(const Reference& ref) const {
    return ref.resolved != kNone && (ref.resolved_kind & ref.accepts) != 0;
  }

  std::uintptr_t input_begin_ = 0;
  std::uintptr_t input_end_ = 0;
  std::string names_;
  std::vector<Scope> scopes_;
  std::vector<Reference> refs_;
  std::vector<Open> open_;
  std::vector<Name> sheet_refs_;
  // The kept attributes of a sorted tag in written order, for the general
  // start_element: pointers at them, then their copies.
  std::vector<const xml::XmlAttribute*> written_order_;
  std::vector<xml::XmlAttribute> written_copy_;
  std::uint64_t elements_ = 0;
  std::uint64_t depth_ = 0;
  std::uint64_t vertices_ = 0;
  // The element being started: its first reference, and its scope once made.
  std::size_t starting_first_ref_ = 0;
  std::size_t starting_scope_ = 0;
  bool starting_has_scope_ = false;
  std::size_t open_needing_vertices_ = 0;
  // The depth of open_'s last element, or of the pending owner; kNoDepth
  // when there is neither.
  static constexpr std::uint64_t kNoDepth = ~std::uint64_t{0};
  std::uint64_t close_depth_ = kNoDepth;
  // An element whose only references that need its scope are fill or stroke
  // url(#name) values: while it has no child, its scope holds one element and
  // each of those references counts once, so the scope is made only when a
  // child starts. 1 while there is one, else 0.
  struct PendingOwner {
    std::uint64_t depth = 0;
    std::uint64_t element = 0;
    std::size_t first_ref = 0;
    std::uint64_t vertices = 0;
    std::uint64_t outer_close_depth = 0;  // close_depth_ outside it
    std::uint8_t kind = kOtherElement;
  };
  std::size_t pending_owner_ = 0;
  PendingOwner pending_;
  std::uint8_t named_kinds_ = 0;  // the Kind bits of the elements with an id
  std::size_t use_refs_ = 0;

  // Scratch of count(): the table of ids, the memoised counts and the stack
  // of the depth-first walk.
  struct IdSlot {
    std::uint64_t hash = 0;
    std::size_t scope = kNone;
  };
  enum class State : std::uint8_t { Unseen, Open, Done };
  struct Frame {
    std::size_t scope;
    std::size_t next_ref;
    std::size_t next_child;
  };
  // The scopes a reference may name, in document order; while there are at
  // most kFewIds, they are searched in turn rather than through ids_.
  static constexpr std::size_t kFewIds = 8;
  std::vector<std::size_t> named_;
  std::vector<IdSlot> ids_;
  std::vector<std::size_t> sheet_resolved_;
  std::vector<std::uint8_t> sheet_resolved_kind_;
  // Beyond each scope's own elements and vertices: what its instance adds.
  std::vector<std::uint64_t> added_instances_;
  std::vector<std::uint64_t> added_elements_;
  std::vector<std::uint64_t> added_vertices_;
  std::vector<State> instance_state_;
  std::vector<State> content_state_;
  std::vector<Frame> stack_;
  bool scratch_used_ = false;  // since the last reset
  std::uint64_t cap_ = 0;  // where counts saturate, above the budget
  // Taken once per budget: reading the clock for every document costs more
  // than the lookups it keys.
  std::uint64_t seed_ = unpredictable_seed();
};

}  // namespace svg_sift::filter
