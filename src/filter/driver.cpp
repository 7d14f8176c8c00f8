// The filter driver: one pass from reader events to writer events, skipping
// removed subtrees, gathering style sheets and assembling start tags.
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/byte_block.hpp"
#include "common/limits.hpp"
#include "filter/attribute_order.hpp"
#include "filter/attribute_policy.hpp"
#include "filter/instantiation_budget.hpp"
#include "filter/observer.hpp"
#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"
#include "xml/reader.hpp"
#include "xml/writer.hpp"

namespace svg_sift::filter {
namespace {

using xml::EventKind;
using xml::NamespaceBinding;
using xml::QualifiedName;
using xml::XmlAttribute;
using xml::XmlEvent;

// What a run needs besides its input and output: the reader, the writer and
// the driver's lists. One is kept per thread and reused by the next call, so
// that a call on a small document makes almost no allocation.
struct Workspace {
  // The per-start-tag lists get room for a usual tag's attributes at once.
  Workspace() : reader(std::string_view{}), writer(staged) {
    written.reserve(16);
    sort_keys.resize(16);
    rewritten.reserve(8);
    values.reserve(8);
  }

  // Strings above this many bytes are released after a run rather than kept.
  static constexpr std::size_t kKeptStringBytes = 64 * 1024;
  // The output buffer is kept up to this size, which spares most documents a
  // fresh allocation of their output on every call.
  static constexpr std::size_t kKeptOutputBytes = 1024 * 1024;

  void reset(std::string_view input, xml::OutputBuffer& output) {
    reader.reset(input);
    writer.reset(output);
    budget.reset(input);
    elements.reset(input);
    release_if_large(style_sheet);
    release_if_large(styled);
    if (values.size() > 64) values = {};
    for (std::string& value : values) release_if_large(value);
  }

  // Swapped with a fresh string: assigning an empty one would keep the
  // capacity.
  static void release_if_large(std::string& s) {
    if (s.capacity() > kKeptStringBytes) std::string().swap(s);
  }

  struct RewrittenSlot {
    std::string_view local;
    std::size_t value;
    std::uint8_t rank;  // order_rank, or kNoOrderRank
  };

  std::string style_sheet;
  std::string styled;
  // The output of a run, handed to the caller at its end.
  xml::OutputBuffer staged;
  // Each run points the reader and the writer at its own input and output.
  xml::XmlReader reader;
  xml::XmlWriter writer;
  InstantiationBudget budget;
  ElementClassifier elements;
  // The kept attributes of a start tag that does not keep all its attributes
  // as received, and pointers at the kept attributes in sorted order.
  std::vector<XmlAttribute> written;
  // Room for every attribute of a start tag the reader passes: the filter's
  // reader keeps the default limits.
  std::array<const XmlAttribute*, limits::kMaxAttributesPerElement> order;
  // The keys of the kept attributes in kept order: by rank, and for a list
  // with a name outside the table, by the first bytes of the names.
  std::array<RankKey, limits::kMaxAttributesPerElement> rank_keys;
  std::vector<SortKey> sort_keys;
  std::vector<RewrittenSlot> rewritten;
  std::vector<std::string> values;
  std::vector<NamespaceBinding> bindings;
  // Set while a run uses this workspace: a call that finds it set (a call
  // made from inside a run, through the data: URL hook) uses a fresh one.
  bool in_use = false;
};

class Run {
 public:
  Run(const SvgFilter& filter, Workspace& workspace)
      : filter_(filter),
        observer_(filter.observer()),
        reader_(workspace.reader),
        writer_(workspace.writer),
        budget_(workspace.budget),
        elements_(workspace.elements),
        style_sheet_(workspace.style_sheet),
        styled_(workspace.styled),
        written_(workspace.written),
        order_(workspace.order.data()),
        sort_keys_(workspace.sort_keys),
        rank_keys_(workspace.rank_keys.data()),
        rewritten_(workspace.rewritten),
        values_(workspace.values),
        bindings_(workspace.bindings) {
    style_sheet_.clear();
  }

  FilterResult go() {
    const XmlEvent* event = reader_.next_event();
    for (;;) {
      if (event == nullptr) {
        FilterResult result{false, {}, {}};
        result.error.kind = FilterErrorKind::ReadFailed;
        result.error.read_error = reader_.error();
        return result;
      }
      switch (event->kind) {
        case EventKind::StartDocument: {
          xml::XmlWriteError err =
              writer_.start_document(event->version, "utf-8", xml::Standalone::Absent);
          if (err.kind != xml::WriteErrorKind::None) return write_failed();
          if (observer_ != nullptr) observer_->begin_document(reader_.document_text());
          break;
        }
        case EventKind::EndDocument: {
          if (skip_depth_ == 0 && wrote_element_) return judge_instances();
          FilterResult result = write_failed();
          result.error.nothing_written = true;
          return result;
        }
        case EventKind::ProcessingInstruction:
          break;
        case EventKind::StartElement:
          start_element(*event);
          // An empty element ends here, without a round trip through the reader
          // for its end event (peer_throughput filter: 0.9% fewer instructions).
          if (event->empty_element) {
            end_element(*event);
            event = reader_.next_event_after_empty_end();
            continue;
          }
          break;
        case EventKind::EndElement:
          end_element(*event);
          break;
        case EventKind::Characters:
        case EventKind::Whitespace:
          text(event->text);
          break;
        case EventKind::CData:
        case EventKind::Comment:
          throw std::logic_error("the reader delivered a CDATA or comment event");
      }
      event = reader_.next_event();
    }
  }

 private:
  static FilterResult write_failed() {
    FilterResult result{false, {}, {}};
    result.error.kind = FilterErrorKind::WriteFailed;
    return result;
  }

  // The whole output is held until now, so a document whose references
  // would make a renderer instantiate too much is refused as the writer
  // refuses one.
  FilterResult judge_instances() {
    FilterResult result;
    result.instances = budget_.count();
    if (result.instances.over_budget) {
      result.ok = false;
      result.error.kind = FilterErrorKind::WriteFailed;
      result.error.over_instance_budget = true;
    }
    return result;
  }

  void start_element(const XmlEvent& event) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return;
    }
    if (gathering_style_) {
      skip_depth_ = 1;
      if (observer_ != nullptr) observer_->element_removed(event.name, tag_offset(event.name));
      return;
    }
    switch (elements_.classify(event.name)) {
      case ElementVerdict::NotAllowed:
        skip_depth_ = 1;
        if (observer_ != nullptr) observer_->element_removed(event.name, tag_offset(event.name));
        return;
      case ElementVerdict::StyleSheet:
        gathering_style_ = true;
        style_sheet_.clear();
        break;
      case ElementVerdict::Allowed:
        break;
    }
    write_start_tag(event);
  }

  // The name an element is written with when prefixes are stripped: the
  // event's own name when it has no prefix, the usual case, else its copy in
  // `unprefixed_` without one. The event's name is not copied when it need not
  // be: a copy reads each view as one 16-byte load, which the reader's two
  // 8-byte stores of it, made just before, cannot forward, and which then
  // waits for them to reach the cache.
  const QualifiedName& written_name(const QualifiedName& name) {
    if (name.prefix.empty()) return name;
    unprefixed_.local = name.local;
    unprefixed_.ns = name.ns;
    return unprefixed_;
  }

  // Where the "<" of a start tag lies in the document; a tag that comes from
  // an entity's replacement text stands at the place reading has reached.
  std::size_t tag_offset(const QualifiedName& name) const {
    return observer_->set_anchor(std::string_view(name_start(name).data() - 1, 1), reader_.document_offset());
  }

  // The budget role of an attribute that filter_attribute would keep exactly
  // as received, answered without it, or kNotKeptAsReceived, which promises
  // nothing: a plain value the policy leaves to normalisation, or a plain CSS
  // value the style filter would give back (and no observer to place it).
  SVG_SIFT_ALWAYS_INLINE unsigned kept_as_received_role(const AttributeEntry* entry,
                                                        const XmlAttribute& attribute) const {
    if (is_kept_as_received(entry, attribute)) return entry->budget_role;
    if (entry != nullptr && entry->is_css && observer_ == nullptr) return css_kept_as_received(*entry, attribute);
    return kNotKeptAsReceived;
  }

  // The attributes of a start tag as written: each looked up once in the
  // attribute table, judged by the policy and kept in byte order of their
  // names. While every attribute so far is kept as received, none is copied:
  // the list written is the reader's own, unless one is dropped or rewritten
  // or the order needs a sort.
  void write_start_tag(const XmlEvent& event) {
    const std::span<const XmlAttribute> received = event.attributes;
    if (received.size() > limits::kMaxAttributesPerElement) [[unlikely]] {
      throw std::logic_error("the reader passed more attributes than its limit");
    }
    RankKey* const ranks = rank_keys_;
    // Whether the kept attributes stand in byte order of their names, told
    // only of a list not all ranked; a ranked list's ranks tell its order.
    bool in_order = true;
    // Whether every kept attribute has a rank, so that ranks alone order them.
    bool ranked = true;
    TagRoles budget_tag;
    if (observer_ != nullptr) tag_offset(event.name);
    // The usual start tag keeps every attribute as received: this loop takes
    // them until one needs the policy, with little else live across it.
    // peer_throughput filter on the corpus (callgrind): 1.2 million instructions a pass fewer than one loop for
    // all, and 2.1 million fewer again with the rest (judge_from) out of line.
    const std::size_t count = received.size();
    std::size_t at = 0;
    const AttributeEntry* entry = nullptr;
    for (; at < count; ++at) {
      const XmlAttribute& attribute = received[at];
      entry = find_attribute(attribute.name.local);
      const unsigned role = kept_as_received_role(entry, attribute);
      if (role == kNotKeptAsReceived) break;
      ranks[at] = rank_key(entry->order_rank, at);
      budget_tag.note(static_cast<std::uint8_t>(role), attribute);
    }
    std::span<const XmlAttribute> written = received;
    if (at < count) {
      const Judged judged = judge_from(event, at, entry, budget_tag);
      written = judged.written;
      in_order = judged.in_order;
      ranked = judged.ranked;
    }
    // filter_throughput on the corpus: 1.2% fewer instructions than sorting every list.
    if (filter_.sort_attributes && written.size() >= 2) {
      static_assert(limits::kMaxAttributesPerElement <= kMaxRankedAttributes);
      if (ranked) {
        budget_tag.sorted = sort_by_rank(written, std::span<RankKey>(ranks, written.size()), order_);
      } else if (!in_order) {
        sort_by_names(written);
        budget_tag.sorted = true;
      }
    }
    const std::span<const XmlAttribute* const> order(order_, budget_tag.sorted ? written.size() : 0);
    budget_.start_element(event.name.local, written, budget_tag);

    if (filter_.strip_namespace_prefixes) {
      // Every written element is in the SVG namespace, so its one binding is
      // the SVG namespace as the default: the output reads back as SVG
      // whatever prefixes the input used. Only the first written element, the
      // root, is given it: every other written element lies inside the root,
      // where the writer would find the same binding in scope and declare
      // nothing, so passing it again changes nothing but the cost.
      static constexpr NamespaceBinding kSvgDefault{"", kSvgNamespace};
      const std::span<const NamespaceBinding> bindings(&kSvgDefault, wrote_element_ ? 0 : 1);
      if (budget_tag.sorted) {
        writer_.start_element_in_order(written_name(event.name), order, bindings);
      } else {
        writer_.start_element(written_name(event.name), written, bindings);
      }
    } else {
      reader_.in_scope_bindings(bindings_);
      if (budget_tag.sorted) {
        writer_.start_element_in_order(event.name, order, bindings_);
      } else {
        writer_.start_element(event.name, written, bindings_);
      }
    }
    wrote_element_ = true;
  }

  // The list of attributes to write, whether it stands in order, and
  // whether every name in it has a rank.
  struct Judged {
    std::span<const XmlAttribute> written;
    bool in_order;
    bool ranked;
  };

  // The attributes of `event` from the one at `at`, whose entry is `entry`
  // and which the policy must judge, on: each judged, the kept noted in the
  // tag's roles and ranks (the first `at` are kept as received, and ranked).
  // Out of line, so that the usual start tag, which never comes here, keeps
  // its state in registers.
  SVG_SIFT_NOINLINE Judged judge_from(const XmlEvent& event, std::size_t at, const AttributeEntry* entry,
                                      TagRoles& budget_tag) {
    RankKey* const ranks = rank_keys_;
    bool ranked = true;
    // Rising ranks are names in byte order.
    bool in_order = true;
    for (std::size_t i = 1; i < at; ++i) in_order &= ranks[i - 1] < ranks[i];
    const std::span<const XmlAttribute> received = event.attributes;
    const std::size_t count = received.size();
    rewritten_.clear();
    // Whether written_ holds the kept attributes; until then they are the
    // first `kept` of `received`.
    bool copied = false;
    std::size_t kept = at;
    bool seen_href = false;
    std::size_t used_values = 0;
    // The rest, from the one that needs the policy, whose entry is found;
    // here the order is followed by the first eight bytes of the names,
    // which also serve a name outside the table.
    std::uint64_t last_key = at > 0 ? name_order_key(received[at - 1].name.local) : 0;
    while (at < count) {
      const XmlAttribute& attribute = received[at];
      AttributeOutcome outcome{AttributeVerdict::Unchanged};
      // href is never kept as received, so the first test settles the usual
      // attribute before the look for a second href.
      if (const unsigned role = kept_as_received_role(entry, attribute); role != kNotKeptAsReceived) {
        outcome.budget_role = static_cast<std::uint8_t>(role);
      } else if (entry != nullptr && entry->is_href && std::exchange(seen_href, true)) {
        if (observer_ != nullptr) {
          observer_->attribute_dropped(attribute, event.name.local, AttributeDrop::SecondHref,
                                       observer_->offset_of(name_start(attribute.name)));
        }
        outcome.verdict = AttributeVerdict::Dropped;
      } else {
        if (used_values == values_.size()) values_.emplace_back();
        outcome = filter_attribute(filter_, attribute, entry, event.name.local, values_[used_values]);
      }
      if (outcome.verdict == AttributeVerdict::Unchanged) {
        const std::uint64_t key = entry != nullptr ? entry->order_key : name_order_key(attribute.name.local);
        // Equal keys, names alike in eight bytes, are left to the sort.
        in_order &= key > last_key;
        last_key = key;
        ranked &= entry != nullptr;
        if (entry != nullptr) ranks[kept] = rank_key(entry->order_rank, kept);
        budget_tag.note(outcome.budget_role, attribute);
        if (copied) written_.push_back(attribute);
        ++kept;
      } else {
        if (!copied) {
          written_.assign(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(kept));
          copied = true;
        }
        if (outcome.verdict == AttributeVerdict::Rewritten) {
          rewritten_.push_back(RewrittenSlot{attribute.name.local, used_values,
                                             entry != nullptr ? entry->order_rank : kNoOrderRank});
          ++used_values;
          budget_tag.note_rewritten(outcome.budget_role);
        }
      }
      if (++at < count) entry = find_attribute(received[at].name.local);
    }
    // Views into values_ are taken only now, after it has stopped growing.
    // Rewritten attributes follow the others, and are sorted among them.
    for (const RewrittenSlot& slot : rewritten_) {
      written_.push_back(XmlAttribute{QualifiedName{slot.local, {}, {}}, values_[slot.value]});
      ranked &= slot.rank != kNoOrderRank;
      ranks[kept] = rank_key(slot.rank, kept);
      ++kept;
      in_order = false;
    }
    return Judged{copied ? std::span<const XmlAttribute>(written_) : received, in_order, ranked};
  }

  // sort_by_local_name of `written` into order_.
  SVG_SIFT_NOINLINE void sort_by_names(std::span<const XmlAttribute> written) {
    if (sort_keys_.size() < written.size()) sort_keys_.resize(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      sort_keys_[i] = SortKey{name_order_key(written[i].name.local), static_cast<std::uint32_t>(i)};
    }
    sort_by_local_name(written, std::span<SortKey>(sort_keys_.data(), written.size()), order_);
  }

  void end_element(const XmlEvent& event) {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return;
    }
    const QualifiedName& name = filter_.strip_namespace_prefixes ? written_name(event.name) : event.name;
    if (gathering_style_) {
      gathering_style_ = false;
      styled_.clear();
      if (observer_ != nullptr) observer_->set_sheet(style_sheet_);
      sanitize_style(filter_, style_sheet_, styled_);
      if (observer_ != nullptr) observer_->end_sheet();
      writer_.characters(styled_);
      budget_.style_sheet(styled_);
    }
    budget_.end_element();
    writer_.end_element(name);
  }

  void text(std::string_view text) {
    if (skip_depth_ > 0) return;
    if (gathering_style_) {
      if (observer_ != nullptr) observer_->add_sheet_piece(style_sheet_.size(), text);
      style_sheet_.append(text);
      writer_.characters({});
      return;
    }
    writer_.characters(text);
  }

  using RewrittenSlot = Workspace::RewrittenSlot;

  const SvgFilter& filter_;
  FilterObserver* const observer_;
  xml::XmlReader& reader_;
  xml::XmlWriter& writer_;
  InstantiationBudget& budget_;
  ElementClassifier& elements_;
  std::size_t skip_depth_ = 0;
  bool gathering_style_ = false;
  bool wrote_element_ = false;
  // Where written_name puts a name without its prefix; its prefix stays empty.
  QualifiedName unprefixed_;
  std::string& style_sheet_;
  std::string& styled_;
  std::vector<XmlAttribute>& written_;
  const XmlAttribute** const order_;
  std::vector<SortKey>& sort_keys_;
  RankKey* const rank_keys_;
  std::vector<RewrittenSlot>& rewritten_;
  std::vector<std::string>& values_;
  std::vector<NamespaceBinding>& bindings_;
};

FilterResult run_in(Workspace& workspace, const SvgFilter& filter, std::string_view input,
                    xml::OutputBuffer& output) {
  workspace.reset(input, output);
  Run run(filter, workspace);
  return run.go();
}

// The thread's workspace, made at its first use. Out of line, so that a call
// finds the thread's storage once: inlined, every use of the workspace after
// a call looked its address up again, which in a shared library is a call
// into the dynamic linker.
SVG_SIFT_NOINLINE Workspace& thread_workspace() {
  thread_local Workspace kept;
  return kept;
}

// Runs `body` with the thread's workspace, or with a fresh one when a run on
// this thread already holds it (a call made from inside a run, through the
// data: URL hook).
template <typename Body>
FilterResult with_workspace(Body&& body) {
  Workspace& kept = thread_workspace();
  if (kept.in_use) {
    Workspace fresh;
    return body(fresh);
  }
  // Released however the run ends, exceptions included, with its output
  // emptied; the next reset rebuilds every other piece of state, so a run cut
  // short leaves nothing behind.
  struct Claim {
    Workspace& workspace;
    explicit Claim(Workspace& w) : workspace(w) { workspace.in_use = true; }
    ~Claim() {
      workspace.staged.clear(Workspace::kKeptOutputBytes);
      workspace.in_use = false;
    }
  } claim(kept);
  return body(kept);
}

// Runs the filter into the workspace's output buffer, empty as every run
// leaves it, and, on success, hands the output to `deliver`.
template <typename Deliver>
FilterResult run_and_deliver(const SvgFilter& filter, std::string_view input, Deliver&& deliver) {
  return with_workspace([&](Workspace& workspace) {
    xml::OutputBuffer& staged = workspace.staged;
    staged.reserve(input.size() + input.size() / 4 + 64);
    const FilterResult result = run_in(workspace, filter, input, staged);
    if (result.ok) deliver(staged);
    return result;
  });
}

}  // namespace

FilterResult SvgFilter::filter_document(std::string_view input, OutputSink& sink) const {
  return run_and_deliver(*this, input, [&sink](const xml::OutputBuffer& output) {
    if (char* to = sink.room_for(output.size())) output.copy_to(to);
  });
}

FilterResult SvgFilter::filter_document(std::string_view input, std::string& output) const {
  return run_and_deliver(*this, input, [&output](const xml::OutputBuffer& staged) { staged.append_to(output); });
}

}  // namespace svg_sift::filter
