// Placeholder reference policy: drops every reference until the URL parser lands.
#include "filter/policies.hpp"

namespace svg_sift::filter {

bool sanitize_reference(const SvgFilter&, std::string_view, std::string&) { return false; }

}  // namespace svg_sift::filter
