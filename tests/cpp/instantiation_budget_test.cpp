// The instantiation budget end to end through the filter: documents whose
// references would make a renderer instantiate too much are refused, real
// shapes pass, and the counting stays linear.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/limits.hpp"
#include "filter/attribute_policy.hpp"
#include "filter/instantiation_budget.hpp"
#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"
#include "xml/event.hpp"
#include "xml/reader.hpp"
#include "linearity.hpp"

namespace svg_sift::filter {
namespace {

struct Outcome {
  bool ok = false;
  bool over_budget = false;
  std::uint64_t instances = 0;
  std::uint64_t elements = 0;
  std::string message;
};

Outcome run(const std::string& document) {
  std::string out;
  const FilterResult result = SvgFilter().filter_document(document, out);
  return {result.ok, result.error.over_instance_budget, result.instances.instances,
          result.instances.written_elements, result.ok ? "" : std::string(result.error.message())};
}

std::string svg(const std::string& body) { return "<svg xmlns=\"http://www.w3.org/2000/svg\">" + body + "</svg>"; }

using svg_sift::testing::repeat;

std::string n(std::size_t i) { return std::to_string(i); }

// A polyline's worth of path data: `vertices` vertices, two numbers each.
std::string path_data(std::size_t vertices) {
  std::string d = "M0 0";
  for (std::size_t i = 1; i < vertices; ++i) d += "L" + n(i) + " " + n(i % 7);
  return d;
}

// The constructs measured to exhaust a renderer, level k naming level k-1;
// each answers the defining markup and the element that applies the top level.
struct Construct {
  std::string defs;
  std::string applied;
};

Construct use_levels(std::size_t levels) {
  std::string defs = "<rect id=\"a0\" width=\"1\" height=\"1\"/>";
  for (std::size_t k = 1; k <= levels; ++k) {
    defs += "<g id=\"a" + n(k) + "\">" + repeat("<use href=\"#a" + n(k - 1) + "\"/>", 10) + "</g>";
  }
  return {defs, "<use href=\"#a" + n(levels) + "\"/>"};
}

Construct marker_levels(std::size_t levels) {
  std::string defs = "<marker id=\"m0\"><circle r=\"1\"/></marker>";
  const auto marked = [](std::size_t vertices, std::size_t level) {
    const std::string m = "url(#m" + n(level) + ")";
    return "<path d=\"" + path_data(vertices) + "\" marker-start=\"" + m + "\" marker-mid=\"" + m + "\" marker-end=\"" +
           m + "\"/>";
  };
  for (std::size_t k = 1; k < levels; ++k) defs += "<marker id=\"m" + n(k) + "\">" + marked(10, k - 1) + "</marker>";
  return {defs, marked(1000, levels - 1)};
}

Construct mask_levels(std::size_t levels) {
  std::string defs = "<mask id=\"k0\"><rect width=\"1\" height=\"1\"/></mask>";
  for (std::size_t k = 1; k <= levels; ++k) {
    defs += "<mask id=\"k" + n(k) + "\">" +
            repeat("<rect width=\"1\" height=\"1\" mask=\"url(#k" + n(k - 1) + ")\"/>", 10) + "</mask>";
  }
  return {defs, "<rect width=\"9\" height=\"9\" mask=\"url(#k" + n(levels) + ")\"/>"};
}

Construct clip_levels(std::size_t levels) {
  std::string defs = "<clipPath id=\"c0\"><rect width=\"1\" height=\"1\"/></clipPath>";
  for (std::size_t k = 1; k <= levels; ++k) {
    const std::string clip = "clip-path=\"url(#c" + n(k - 1) + ")\"";
    defs += "<clipPath id=\"c" + n(k) + "\" " + clip + ">" + repeat("<rect width=\"1\" height=\"1\" " + clip + "/>", 10) +
            "</clipPath>";
  }
  return {defs, "<rect width=\"9\" height=\"9\" clip-path=\"url(#c" + n(levels) + ")\"/>"};
}

Construct pattern_levels(std::size_t levels) {
  std::string defs = "<pattern id=\"p0\" width=\"1\" height=\"1\"><rect width=\"1\" height=\"1\"/></pattern>";
  for (std::size_t k = 1; k <= levels; ++k) {
    defs += "<pattern id=\"p" + n(k) + "\" width=\"1\" height=\"1\">" +
            repeat("<rect width=\"1\" height=\"1\" fill=\"url(#p" + n(k - 1) + ")\"/>", 10) + "</pattern>";
  }
  return {defs, "<rect width=\"9\" height=\"9\" fill=\"url(#p" + n(levels) + ")\"/>"};
}

std::string applied(const Construct& c) { return svg("<defs>" + c.defs + "</defs>" + c.applied); }

// Ten uses of a group that applies the construct.
std::string used_ten_times(const Construct& c) {
  return svg("<defs>" + c.defs + "<g id=\"top\">" + c.applied + "</g></defs>" + repeat("<use href=\"#top\"/>", 10));
}

TEST(InstantiationBudget, ConstructsThatExhaustARendererAreRefused) {
  const std::vector<std::pair<std::string, Construct>> constructs = {
      {"use, 10 levels", use_levels(10)},       {"markers, 3 levels", marker_levels(3)},
      {"markers, 6 levels", marker_levels(6)},  {"masks, 5 levels", mask_levels(5)},
      {"masks, 12 levels", mask_levels(12)},    {"clip paths, 5 levels", clip_levels(5)},
      {"clip paths, 12 levels", clip_levels(12)}, {"patterns, 10 levels", pattern_levels(10)},
  };
  for (const auto& [name, construct] : constructs) {
    for (const std::string& document : {applied(construct), used_ten_times(construct)}) {
      const Outcome out = run(document);
      EXPECT_FALSE(out.ok) << name;
      EXPECT_TRUE(out.over_budget) << name;
      EXPECT_EQ(out.message, "XML encoding error") << name;
      EXPECT_LT(document.size(), 16000u) << name;
    }
  }
}

TEST(InstantiationBudget, RealShapesPass) {
  const std::string symbol = "<symbol id=\"s\"><rect/><circle/><path d=\"M0 0h1\"/></symbol>";
  const std::string star = "<path id=\"star\" d=\"m0-1 .6 1.8-1.5-1.1h1.8L-.6.8z\"/>";
  std::string gradients = "<linearGradient id=\"g0\"><stop offset=\"0\"/></linearGradient>";
  for (std::size_t k = 1; k < 60; ++k) gradients += "<linearGradient id=\"g" + n(k) + "\" href=\"#g" + n(k - 1) + "\"/>";
  const struct {
    std::string name;
    std::string document;
    std::uint64_t instances;
  } cases[] = {
      // 40,000 uses of four elements: 200,006 instances of 40,006 elements.
      {"sprite", svg("<defs>" + symbol + "</defs>" + repeat("<use href=\"#s\"/>", 40000)), 40006 + 160000},
      {"flag star used fifty times",
       svg("<rect width=\"9\" height=\"9\"/><defs>" + star + "</defs>" + repeat("<use href=\"#star\" x=\"1\"/>", 50)),
       54 + 50},
      // Markers of two elements at 4,001 vertices, from each of three
      // properties (digit runs bound the vertices from above).
      {"2,000-vertex path with flat markers",
       svg("<marker id=\"m\"><circle r=\"1\"/></marker><path d=\"" + path_data(2000) +
           "\" marker-start=\"url(#m)\" marker-mid=\"url(#m)\" marker-end=\"url(#m)\"/>"),
       4 + 3 * 4000 * 2},
      {"60-level gradient chain", svg(gradients + "<rect fill=\"url(#g59)\"/>"), 63},
      // Every element may take the style sheet's clip path of five elements.
      {"10,000 elements clipped from a style sheet",
       svg("<style>.c{clip-path:url(#c)}</style><clipPath id=\"c\">" + repeat("<rect/>", 4) + "</clipPath>" +
           repeat("<rect class=\"c\"/>", 9993)),
       10000 + 10000 * 5},
  };
  for (const auto& c : cases) {
    const Outcome out = run(c.document);
    EXPECT_TRUE(out.ok) << c.name;
    EXPECT_EQ(out.instances, c.instances) << c.name;
  }
}

// A symbol of `k` elements used `m` times, then `p` more elements: 2 + k + m + p
// written elements and m * k more instances.
std::string sprite(std::size_t k, std::size_t m, std::size_t p) {
  return svg("<defs><g id=\"s\">" + repeat("<rect/>", k - 1) + "</g></defs>" + repeat("<use href=\"#s\"/>", m) +
             repeat("<rect/>", p));
}

TEST(InstantiationBudget, EachBoundHoldsToTheInstance) {
  static_assert(limits::kMaxInstances == 100000 && limits::kMaxInstanceRatio == 100);
  const struct {
    std::size_t k, m, p;
    std::uint64_t elements, instances;
    bool ok;
  } cases[] = {
      // Fewer than 1,000 elements: the 100,000 bound decides.
      {501, 198, 101, 802, 100000, true},
      {501, 198, 102, 803, 100001, false},
      // 2,200 elements: 100 times them decides.
      {200, 1089, 909, 2200, 220000, true},
      {200, 1089, 908, 2199, 219999, false},
  };
  for (const auto& c : cases) {
    const Outcome out = run(sprite(c.k, c.m, c.p));
    EXPECT_EQ(out.ok, c.ok) << c.instances;
    EXPECT_EQ(out.elements, c.elements);
    if (c.ok) EXPECT_EQ(out.instances, c.instances);
  }
}

TEST(InstantiationBudget, CyclesCountAsNothing) {
  const struct {
    std::string name;
    std::string document;
    std::uint64_t instances;
  } cases[] = {
      {"use of its own ancestor", svg("<g id=\"a\"><rect/><use href=\"#a\"/></g>"), 4},
      {"use of itself", svg("<use id=\"u\" href=\"#u\"/>"), 2},
      // The outer path's six digit runs place the marker's two elements; the
      // marker's own content naming it adds nothing.
      {"marker whose content uses the marker",
       svg("<marker id=\"m\"><path d=\"M0 0L5 5\" marker-mid=\"url(#m)\"/></marker>"
           "<path d=\"M0 0L1 1L2 2\" marker-mid=\"url(#m)\"/>"),
       4 + 6 * 2},
      // Two groups using each other: each use counts what it reaches before
      // the cycle closes.
      {"groups using each other", svg("<g id=\"a\"><use href=\"#b\"/></g><g id=\"b\"><use href=\"#a\"/></g>"), 5 + 4 + 2},
      {"pattern filling its own content", svg("<pattern id=\"p\"><rect fill=\"url(#p)\"/></pattern><rect fill=\"url(#p)\"/>"),
       4 + 2},
  };
  for (const auto& c : cases) {
    const Outcome out = run(c.document);
    EXPECT_TRUE(out.ok) << c.name;
    EXPECT_EQ(out.instances, c.instances) << c.name;
  }
}

TEST(InstantiationBudget, ReferencesCountInEveryForm) {
  const std::string group = "<g id=\"t\"><rect/><rect/><rect/></g>";  // four elements
  const std::string mask = "<mask id=\"k\"><rect/><rect/><rect/></mask>";  // four elements
  const struct {
    std::string name;
    std::string document;
    std::uint64_t instances;
  } cases[] = {
      {"use before the element it names", svg("<use href=\"#t\"/>" + group), 6 + 4},
      {"use after the element it names", svg(group + "<use href=\"#t\"/>"), 6 + 4},
      {"xlink:href",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">" + group +
           "<use xlink:href=\"#t\"/></svg>",
       6 + 4},
      // Renderers find the first element with an id.
      {"the first of two with one id", svg(group + "<g id=\"t\"/><use href=\"#t\"/>"), 7 + 4},
      {"the first of two, the later larger", svg("<g id=\"t\"/>" + group + "<use href=\"#t\"/>"), 7 + 1},
      {"percent-encoded fragment", svg("<g id=\"a b\"><rect/></g><use href=\"#a%20b\"/>"), 4 + 2},
      {"a path before the fragment", svg(group + "<use href=\"icons.svg#t\"/>"), 6 + 4},
      {"mask attribute", svg(mask + "<rect mask=\"url(#k)\"/>"), 6 + 4},
      {"mask in a style attribute", svg(mask + "<rect style=\"fill:red; mask: URL(#k)\"/>"), 6 + 4},
      {"mask behind a comment", svg(mask + "<rect style=\"/*;*/mask:url(#k)\"/>"), 6 + 4},
      // A property this count does not know, as a custom one, is taken by
      // every element below it.
      {"custom property", svg(mask + "<g style=\"--m:url(#k)\"><rect style=\"mask:var(--m)\"/></g>"), 7 + 2 * 4},
      // fill is inherited: each of the group's elements takes the pattern.
      {"inherited fill", svg("<pattern id=\"p\"><rect/></pattern><g fill=\"url(#p)\"><rect/><rect/></g>"), 6 + 3 * 2},
      // A use carries its fill into the content it instantiates.
      {"fill carried by a use",
       svg("<pattern id=\"p\"><rect/></pattern>" + group + "<use href=\"#t\" fill=\"url(#p)\"/>"), 8 + 4 + 5 * 2},
      {"marker shorthand in a style attribute",
       svg("<marker id=\"m\"><rect/></marker><path d=\"M0 0L1 1\" style=\"marker:url(#m)\"/>"), 4 + 4 * 2},
      // A gradient costs nothing beyond its own elements.
      {"fill by a gradient", svg("<linearGradient id=\"p\"><stop/></linearGradient><rect fill=\"url(#p)\"/>"), 4},
      {"mask naming a group", svg(group + "<rect mask=\"url(#t)\"/>"), 6},
  };
  for (const auto& c : cases) {
    const Outcome out = run(c.document);
    EXPECT_TRUE(out.ok) << c.name;
    EXPECT_EQ(out.instances, c.instances) << c.name;
  }
}

// Four times the document must cost about four times the time, not sixteen.
void expect_linear(const std::function<std::string(std::size_t)>& make, std::size_t size, bool ok = true) {
  const std::string small = make(size);
  const std::string large = make(4 * size);
  svg_sift::testing::expect_linear_work([&] { EXPECT_EQ(run(small).ok, ok); }, [&] { EXPECT_EQ(run(large).ok, ok); });
}

TEST(InstantiationBudget, CountingIsLinear) {
  // Nested groups, each with an id and a reference: every group's run of
  // references holds those of all the groups inside it.
  expect_linear(
      [](std::size_t count) {
        std::string doc = "<clipPath id=\"c\"><rect/></clipPath>";
        for (std::size_t i = 0; i < count; ++i) doc += "<g id=\"g" + n(i) + "\" clip-path=\"url(#c)\">";
        doc += repeat("</g>", count) + "<use href=\"#g0\"/><use href=\"#g" + n(count / 2) + "\"/>";
        return svg(doc);
      },
      20000);
  // Paths under marker properties, their vertices counted exactly, and one
  // style attribute holding many references.
  expect_linear(
      [](std::size_t count) {
        std::string doc = "<marker id=\"m\"><rect/></marker><mask id=\"k\"><rect/></mask>";
        doc += repeat("<g marker-mid=\"url(#m)\"><path d=\"M0 0L1 1L2 2\"/></g>", count);
        doc += "<rect style=\"mask:" + repeat("url(#k) ", count) + "\"/>";
        return svg(doc);
      },
      20000);
  // Nested groups filled with a pattern: what each group's fill multiplies is
  // counted for every group, before the instances pass the budget.
  expect_linear(
      [](std::size_t count) {
        return svg("<pattern id=\"p\"><rect/></pattern>" + repeat("<g fill=\"url(#p)\"><use href=\"#p\"/>", count) +
                   repeat("</g>", count));
      },
      20000, false);
}

// The budget told the attributes' roles as the filter tells them: `kept` in
// the order the filter keeps them, their roles as written (less kParenRoles
// without "("), each rewritten or not as `rewritten` says; `written` is what
// the budget is given, `kept` itself or its copy in byte order of names.
struct TaggedStart {
  std::vector<xml::XmlAttribute> written;
  TagRoles tag;
};

TaggedStart tagged_start(const std::vector<xml::XmlAttribute>& kept, bool sort,
                         const std::function<bool(std::size_t)>& rewritten) {
  TaggedStart start{};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    std::uint8_t role = attribute_role(kept[i].name.local);
    if (kept[i].value.find('(') == std::string_view::npos) role &= static_cast<std::uint8_t>(~kParenRoles);
    if (rewritten(i)) {
      start.tag.note_rewritten(role);
    } else {
      start.tag.note(role, kept[i]);
    }
  }
  start.written = kept;
  if (sort) {
    std::stable_sort(start.written.begin(), start.written.end(),
                     [](const xml::XmlAttribute& a, const xml::XmlAttribute& b) { return a.name.local < b.name.local; });
    start.tag.sorted = true;
  }
  return start;
}

// The same tree told to the budget by roles, as the filter tells it, and to
// the budget that reads every element: the general route, the oracle. The
// first is reset from one tree to the next, as the filter reuses it; the
// oracle starts each tree new, so that the reset is held to a fresh start.
// The first is told `input`, so that values lying in it are kept as views
// of it and others copied; the oracle copies every one.
struct BothRoutes {
  InstantiationBudget by_roles;
  InstantiationBudget in_full;

  void reset(std::string_view input = {}) {
    by_roles.reset(input);
    in_full = InstantiationBudget();
    in_full.reset({});
  }
  void start_element(std::string_view element, const TaggedStart& start) {
    by_roles.start_element(element, start.written, start.tag);
    in_full.start_element(element, start.written);
  }
  void end_element() {
    by_roles.end_element();
    in_full.end_element();
  }
  void style_sheet(std::string_view text) {
    by_roles.style_sheet(text);
    in_full.style_sheet(text);
  }
  // The count by roles, once it has been found equal to the general one.
  InstanceCount same_count(int round) {
    const InstanceCount a = by_roles.count();
    const InstanceCount b = in_full.count();
    EXPECT_EQ(a.instances, b.instances) << round;
    EXPECT_EQ(a.written_elements, b.written_elements) << round;
    EXPECT_EQ(a.over_budget, b.over_budget) << round;
    return a;
  }
};

using AttributeChoices = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Random trees of `elements`, each attribute of `attributes` taken at random
// with one of its values, told to both routes: the counts must agree.
void expect_random_trees_count_alike(const std::vector<std::string>& elements, const AttributeChoices& attributes,
                                     unsigned seed) {
  // Every value once in one text, told as the input every other round.
  std::string input;
  for (const auto& [name, values] : attributes) {
    for (const std::string& value : values) input += value;
  }
  std::vector<std::vector<std::string_view>> in_input;
  std::size_t at = 0;
  for (const auto& [name, values] : attributes) {
    in_input.emplace_back();
    for (const std::string& value : values) {
      in_input.back().push_back(std::string_view(input).substr(at, value.size()));
      at += value.size();
    }
  }
  std::mt19937 random(seed);
  const auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  BothRoutes routes;
  for (int round = 0; round < 400; ++round) {
    const bool views = round % 2 == 1;
    routes.reset(views ? std::string_view(input) : std::string_view());
    std::size_t depth = 0;
    for (int step = 0; step < 60; ++step) {
      if (depth > 0 && pick(3) == 0) {
        routes.end_element();
        --depth;
        continue;
      }
      std::vector<xml::XmlAttribute> kept;
      for (std::size_t a = 0; a < attributes.size(); ++a) {
        if (pick(4) != 0) continue;
        const std::size_t v = pick(attributes[a].second.size());
        const std::string_view value = views ? in_input[a][v] : std::string_view(attributes[a].second[v]);
        kept.push_back(xml::XmlAttribute{xml::QualifiedName{attributes[a].first, {}, {}}, value});
      }
      const TaggedStart start = tagged_start(kept, pick(2) == 0, [&](std::size_t) { return pick(8) == 0; });
      const std::string& element = elements[pick(elements.size())];
      routes.start_element(element, start);
      ++depth;
    }
    routes.same_count(round);
    if (::testing::Test::HasFailure()) return;
  }
}

// The budget told the attributes' roles counts every document as the budget
// that reads every element: random trees of the elements and attributes it
// reads, and of others, with values with and without references.
TEST(InstantiationBudget, RolesGiveTheCountOfReadingEveryElement) {
  const std::vector<std::string> elements = {"g", "use", "path", "line", "polygon", "polyline", "marker", "pattern",
                                             "mask", "clipPath", "filter", "animate", "set", "rect", "symbol"};
  const AttributeChoices attributes = {
      {"id", {"a", "b", "c", "", "%61"}},
      {"href", {"#a", "#b", "#c", "x.svg#a", "#"}},
      {"d", {"M0 0L1 1", "M0 0L1 1L2 2z", ""}},
      {"points", {"0 0 1 1 2 2", "0,0"}},
      {"fill", {"#fff", "url(#a)", "url(#b) red", "none"}},
      {"stroke", {"url(#c)", "blue"}},
      {"style", {"fill:url(#a)", "marker:url(#b)", "opacity:1", "mask:url(#c);clip-path:url(#a)"}},
      {"marker-mid", {"url(#a)", "none"}},
      {"marker-start", {"url(#b)"}},
      {"marker-end", {"url(#c)"}},
      {"mask", {"url(#a)", "none"}},
      {"clip-path", {"url(#b)"}},
      {"filter", {"url(#c)"}},
      {"to", {"M0 0L5 5", "1"}},
      {"from", {"0 0 1 1 2 2 3 3"}},
      {"values", {"M0 0L1 1;M0 0L1 1L2 2"}},
      {"attributeName", {"d", "points", "x"}},
      {"width", {"1", "(2)"}},
      {"class", {"x"}},
  };
  expect_random_trees_count_alike(elements, attributes, 1234);
  // Uses, the most usual element with a reference the roles do not carry,
  // among few other names: an href alone, with the values an animation reads,
  // twice, or none.
  const AttributeChoices use_attributes = {
      {"id", {"a", "b"}},           {"href", {"#a", "#b", "#c", "x.svg#b", "#", "a"}},
      {"href", {"#b", "#a"}},       {"to", {"1"}},
      {"values", {"0;1"}},          {"width", {"1"}},
      {"mask", {"url(#a)", "none"}}, {"d", {"M0 0L1 1"}},
  };
  expect_random_trees_count_alike({"use", "use", "g", "mask", "rect", "marker"}, use_attributes, 4321);
}

// What the filter tells the budget of each kept attribute: its role, less
// kParenRoles when the value written holds no "(".
TEST(InstantiationBudget, FilterTellsEachAttributesRole) {
  const SvgFilter filter;
  struct Case {
    std::string name;
    std::string value;
    std::uint8_t role;
  };
  const std::vector<Case> cases = {
      {"d", "M0 0", kPathDataRole},        {"points", "0 0", kPointsRole},      {"id", "a", kIdRole},
      {"href", "#a", kReadRole},           {"to", "1", kReadRole},              {"to", "url(#a)", kReadRole},
      {"values", "1;2", kReadRole},        {"attributeName", "d", kTargetRole}, {"fill", "#fff", kNoRole},
      {"fill", "url(#a)", kUrlRole},       {"fill", " red ", kNoRole},          {"style", "fill:red", kNoRole},
      {"style", "fill:url(#p)", kCssRole}, {"marker-end", "url(#m)", kCssRole}, {"width", "1", kNoRole},
      {"clip-path", "url(#c)", kUrlRole},  {"filter", "blur(1)", kUrlRole},     {"stroke", "none", kNoRole},
      {"data-x", "url(#a)", kNoRole},      {"aria-label", "x", kNoRole},
  };
  for (const Case& c : cases) {
    std::string rewritten;
    const xml::XmlAttribute attribute{xml::QualifiedName{c.name, {}, {}}, c.value};
    const AttributeOutcome outcome =
        filter_attribute(filter, attribute, find_attribute(attribute.name.local), "use", rewritten);
    ASSERT_NE(outcome.verdict, AttributeVerdict::Dropped) << c.name;
    EXPECT_EQ(outcome.budget_role, c.role) << c.name << "=" << c.value;
  }
}

// The roles' routes (ids, url(#name) values, fill owners whose scope waits
// for a child) count as the general start_element does: random trees rich in
// what those routes take and in what makes them give way, written in the
// filter's own forms and in others.
TEST(InstantiationBudget, RolesRoutesGiveTheCountOfTheGeneralRoute) {
  const std::string kLong = "qqqqqqqqqqqqqqqqqqqqqqqqqqqqq";
  const std::vector<std::string> elements = {"g",       "path",     "line",   "polygon", "polyline",       "pattern",
                                             "marker",  "mask",     "clipPath", "filter", "use",           "rect",
                                             "animate", "set",      "image",  "a",       "linearGradient", "feColorMatrix"};
  const std::vector<std::pair<std::string, std::vector<std::string>>> attributes = {
      {"id", {"a", "b", "c", "p", "a", kLong}},
      {"fill", {"url(#p)", "url(#a)", "url(#b)", "url(#p) red", "URL(#p)", "url(#%70)", "url(#)", "url(#p)x",
                "url(#p))", "url(#a) url(#p)", "red", "url(x.svg#p)", "url(#p", "url(#pp)",
                // Long names, a ")" or "%" at each end and in the middle.
                "url(#" + kLong + ")", "url(#%71" + kLong.substr(1) + ")", "url(#" + kLong.substr(1) + "%71)",
                "url(#" + kLong.substr(0, 10) + "%71" + kLong.substr(11) + ")", "url(#" + kLong + ") url(#p)",
                "url(#p) url(#" + kLong + ")", "url(#" + kLong.substr(0, 16) + ")", "url(#" + kLong.substr(0, 17) + ")"}},
      {"stroke", {"url(#p)", "url(#c)", "none", "url( #p)"}},
      {"mask", {"url(#b)", "url(#a)", "url(#b%29)"}},
      {"clip-path", {"url(#c)", "url(#a)"}},
      {"filter", {"url(#a)", "url(#c)", "blur(1)"}},
      {"d", {"M0 0L1 1", "M0 0L1 1L2 2z", ""}},
      {"points", {"0 0 1 1 2 2", "0,0"}},
      {"in", {"x"}},
      {"font", {"x"}},
      {"scale", {"2"}},
      {"width", {"1"}},
      // Names that send an element to the general route.
      {"href", {"#a", "#p"}},
      {"style", {"fill:url(#p)"}},
      {"marker-mid", {"url(#a)"}},
      {"to", {"1"}},
      {"values", {"1 0 0", "M0 0L1 1;M0 0L1 1L2 2"}},
      {"from", {"0 0 1 1"}},
      {"by", {"1"}},
      {"attributeName", {"d", "points", "x"}},
  };
  BothRoutes routes;
  // An element's references are counted in written order, which a cycle
  // makes matter: mask a and clip path c each hold an element that uses the
  // other, and whichever is counted first counts the other without it.
  {
    routes.reset();
    const auto tree = [&](std::string_view name, const std::vector<xml::XmlAttribute>& kept, bool sort) {
      const TaggedStart start = tagged_start(kept, sort, [](std::size_t) { return false; });
      routes.start_element(name, start);
    };
    const auto end = [&] { routes.end_element(); };
    // Written sorted: the clip path is counted first, with the mask in it.
    tree("rect", {{{"mask", {}, {}}, "url(#a)"}, {{"clip-path", {}, {}}, "url(#c)"}}, true);
    end();
    tree("mask", {{{"id", {}, {}}, "a"}}, false);
    for (int i = 0; i < 3; ++i) {
      tree("rect", {}, false);
      end();
    }
    tree("rect", {{{"clip-path", {}, {}}, "url(#c)"}}, false);
    end();
    end();
    tree("clipPath", {{{"id", {}, {}}, "c"}}, false);
    tree("rect", {{{"mask", {}, {}}, "url(#a)"}}, false);
    end();
    end();
    // 8 elements; c holds 2 and a's 5, a 5; the rect takes c and a, the
    // rect in a takes c and the rect in c takes a.
    EXPECT_EQ(routes.same_count(0).instances, 8u + 7 + 5 + 7 + 5);
  }
  std::mt19937 random(4321);
  const auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::size_t counted = 0;
  for (int round = 0; round < 3000; ++round) {
    routes.reset();
    std::size_t depth = 0;
    const std::size_t steps = 1 + pick(40);
    for (std::size_t step = 0; step < steps; ++step) {
      if (depth > 0 && pick(2) == 0) {
        // Now and then a style sheet, whose markers are met at every vertex.
        if (pick(30) == 0) {
          routes.style_sheet("a{marker:url(#a)}");
        }
        routes.end_element();
        --depth;
        continue;
      }
      std::vector<xml::XmlAttribute> kept;
      // Most elements take few of the names, as written documents do; the
      // names that send an element to the general route are rarer still.
      const std::size_t odds = 2 + pick(6);
      for (std::size_t a = 0; a < attributes.size(); ++a) {
        const auto& [name, values] = attributes[a];
        if (pick(a >= 12 ? 4 * odds : odds) != 0) continue;
        const std::string& value = values[pick(values.size())];
        kept.push_back(xml::XmlAttribute{xml::QualifiedName{name, {}, {}}, value});
      }
      if (pick(2) == 0) std::shuffle(kept.begin(), kept.end(), random);
      // Written in kept order or sorted, now and then with a value rewritten.
      const TaggedStart start = tagged_start(kept, pick(2) == 0, [&](std::size_t) { return pick(16) == 0; });
      const std::string& element = elements[pick(elements.size())];
      routes.start_element(element, start);
      ++depth;
    }
    const InstanceCount a = routes.same_count(round);
    if (::testing::Test::HasFailure()) return;
    counted += a.instances > a.written_elements ? 1 : 0;
  }
  // Enough of the trees instantiate something for the comparison to mean much.
  EXPECT_GT(counted, 500u);
}

// A url(#name) value read without a search (the fill owner's route, and an
// element's with an id) names what the general route reads there: names of
// every length up to five blocks, with a ")" or a "%41" at every place. Each
// reading names its own pattern, of a size of its own.
TEST(InstantiationBudget, UrlNamesAreReadAsTheGeneralRouteReadsThem) {
  BothRoutes routes;
  const auto leaf = [&](std::string_view element, std::vector<xml::XmlAttribute> kept) {
    routes.start_element(element, tagged_start(kept, false, [](std::size_t) { return false; }));
    routes.end_element();
  };
  const auto pattern = [&](const std::string& id, std::size_t size) {
    if (id.empty()) return;
    routes.start_element("pattern", tagged_start({{{"id", {}, {}}, id}}, false, [](std::size_t) { return false; }));
    for (std::size_t i = 0; i < size; ++i) leaf("rect", {});
    routes.end_element();
  };
  for (std::size_t length = 1; length <= 80; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const bool percent : {false, true}) {
        const std::string q(length, 'q');
        std::string name;
        std::string general_reads;
        if (at == length) {
          if (percent) continue;
          name = q;  // neither byte
          general_reads = q;
        } else if (percent) {
          name = q.substr(0, at) + "%41" + q.substr(at);
          general_reads = q.substr(0, at) + "A" + q.substr(at);
        } else {
          name = q.substr(0, at) + ")" + q.substr(at + 1);
          general_reads = q.substr(0, at);
        }
        routes.reset();
        pattern(general_reads, 2);
        pattern(name, 5);
        leaf("rect", {{{"fill", {}, {}}, "url(#" + name + ")"}});
        leaf("rect", {{{"id", {}, {}}, "r"}, {{"stroke", {}, {}}, "url(#" + name + ")"}});
        routes.same_count(static_cast<int>(length * 1000 + at));
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The filter's count of a document against the general route's count of what
// it wrote, read back: the written tags with their attributes, and the text
// of each style element.
::testing::AssertionResult filter_counts_as_general_route(const std::string& document) {
  std::string out;
  const FilterResult result = SvgFilter().filter_document(document, out);
  if (!result.ok) return ::testing::AssertionSuccess();
  InstantiationBudget general;
  general.reset(out);
  xml::XmlReader reader(out);
  std::string sheet;
  bool in_style = false;
  for (const xml::XmlEvent* event = reader.next_event();; event = reader.next_event()) {
    if (event == nullptr) return ::testing::AssertionFailure() << "the output does not read back";
    if (event->kind == xml::EventKind::EndDocument) break;
    switch (event->kind) {
      case xml::EventKind::StartElement:
        general.start_element(event->name.local, event->attributes);
        in_style = event->name.local == "style";
        sheet.clear();
        break;
      case xml::EventKind::EndElement:
        if (in_style) general.style_sheet(sheet);
        in_style = false;
        general.end_element();
        break;
      case xml::EventKind::Characters:
      case xml::EventKind::Whitespace:
      case xml::EventKind::CData:
        if (in_style) sheet.append(event->text);
        break;
      default:
        break;
    }
  }
  const InstanceCount expected = general.count();
  if (result.instances.instances != expected.instances || result.instances.written_elements != expected.written_elements) {
    return ::testing::AssertionFailure() << "filter " << result.instances.instances << " of "
                                         << result.instances.written_elements << ", general route "
                                         << expected.instances << " of " << expected.written_elements;
  }
  return ::testing::AssertionSuccess();
}

TEST(InstantiationBudget, FilterCountsAsTheGeneralRouteOnRealDocuments) {
  std::vector<std::filesystem::path> roots = {std::filesystem::path(SVG_SIFT_TEST_DATA).parent_path() / "regressions"};
  if (std::filesystem::is_directory(SVG_SIFT_SHARED_CORPUS)) roots.emplace_back(SVG_SIFT_SHARED_CORPUS);
  std::size_t files = 0;
  for (const auto& root : roots) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".svg") continue;
      EXPECT_TRUE(filter_counts_as_general_route(read_file(entry.path()))) << entry.path();
      ++files;
    }
  }
  EXPECT_GT(files, 0u);
  // And the shapes the routes take, each inside and outside a group.
  const std::string defs = "<pattern id=\"p\"><rect/><rect/></pattern><clipPath id=\"c\"><rect/></clipPath>";
  for (const std::string& owner : {"<path fill=\"url(#p)\" d=\"M0 0L1 1\"/>", "<g fill=\"url(#p)\"><rect/><rect/></g>",
                                   "<g stroke=\"url(#p)\" id=\"s\"><rect/></g><use href=\"#s\"/>",
                                   "<path fill=\"url(#p)\" clip-path=\"url(#c)\"/>", "<line fill=\"url(#p)\"/>",
                                   // Url values the filter sorts, a value it rewrites, and names read elsewhere.
                                   "<path stroke=\"url(#p)\" mask=\"url(#c)\" clip-path=\"url(#c)\" fill=\"url(#p)\"/>",
                                   "<g fill=\" url(#p) \" id=\"r\"><rect/></g><use href=\"#r\"/>",
                                   "<polyline points=\"0 0 1 1\" values=\"1\" id=\"v\" fill=\"url(#p)\"/>",
                                   // A lone fill or stroke value, with and without a child.
                                   "<polygon stroke=\"url(#p)\" points=\"0 0 1 1 2 2\"/>",
                                   "<g stroke=\"url(#p)\"><g fill=\"url(#p)\"><rect/></g></g>"}) {
    EXPECT_TRUE(filter_counts_as_general_route(svg(defs + owner)));
    EXPECT_TRUE(filter_counts_as_general_route(svg("<g>" + owner + "</g>" + defs)));
  }
}

// Ids are found in a short list while there are few and through a hashed
// table past that: on either side, and with a later element taking an id
// again, a reference finds the first element with its id.
TEST(InstantiationBudget, IdsAreFoundFewOrMany) {
  for (std::size_t count = 1; count <= 40; ++count) {
    std::string doc;
    std::uint64_t targets = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // Mask i holds i + 1 rectangles: i + 2 elements.
      doc += "<mask id=\"m" + n(i) + "\">" + repeat("<rect/>", i + 1) + "</mask>";
      targets += i + 2;
    }
    doc += "<mask id=\"m0\">" + repeat("<rect/>", 50) + "</mask>";
    for (std::size_t i = 0; i < count; ++i) doc += "<rect mask=\"url(#m" + n(i) + ")\"/>";
    doc += "<rect mask=\"url(#none)\"/>";
    const Outcome out = run(svg(doc));
    ASSERT_TRUE(out.ok) << count;
    EXPECT_EQ(out.instances, out.elements + targets) << count;
  }
}

}  // namespace
}  // namespace svg_sift::filter
