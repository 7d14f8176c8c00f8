// Placeholder reader: refuses every document until the real one lands.
#include "xml/reader.hpp"

namespace svg_sift::xml {

class XmlReaderImpl {
 public:
  XmlReadError error{ReadErrorKind::Syntax, 1, 1};
};

XmlReader::XmlReader(std::string_view) : impl_(std::make_unique<XmlReaderImpl>()) {}
XmlReader::~XmlReader() = default;
const XmlEvent* XmlReader::next_event() { return nullptr; }
const XmlReadError& XmlReader::error() const { return impl_->error; }
void XmlReader::in_scope_bindings(std::vector<NamespaceBinding>& out) const { out.clear(); }

}  // namespace svg_sift::xml
