// Placeholder style filter: writes nothing until the real one lands.
#include "filter/policies.hpp"

namespace svg_sift::filter {

void sanitize_style(const SvgFilter&, std::string_view, std::string&) {}

}  // namespace svg_sift::filter
