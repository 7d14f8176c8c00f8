// Placeholder domain to ASCII: refuses every non-ASCII domain until the tables land.
#include "url/idna.hpp"

namespace svg_sift::url {

bool unicode_to_ascii(std::string_view, bool, std::string&) { return false; }

}  // namespace svg_sift::url
