// Placeholder attribute policy: drops every attribute until the real one lands.
#include "filter/policies.hpp"

namespace svg_sift::filter {

AttributeVerdict filter_attribute(const SvgFilter&, const xml::XmlAttribute&, std::string_view,
                                  std::string&) {
  return AttributeVerdict::Dropped;
}

}  // namespace svg_sift::filter
