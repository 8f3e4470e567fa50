/*
 * Parses a part's bytes in place with pugixml, refusing a document type declaration or a missing
 * root, and writes the tree back as unindented XML. The free helpers match element and attribute
 * names by their local part, so any namespace prefix is accepted.
 */
#include "xlsx/XmlPart.h"

#include "xlsx/CellValue.h"

#include <cstring>

namespace ktx::xlsx {
namespace {

// Text-only elements keep their text in the element (less memory for big sheets); a
// whitespace-only text is kept where it is the element's only content (<t> </t>).
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype |
                                   pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;

class StringWriter : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void write(const void* data, std::size_t size) override { out_.append(static_cast<const char*>(data), size); }

 private:
  std::string& out_;
};

}  // namespace

// bytes_ is declared before document_, so it is filled first; load_buffer_inplace then parses
// inside bytes_'s own storage, so the tree's strings point into it and bytes_ must not change
// while document_ lives.
XmlPart::XmlPart(std::string bytes, const std::string& partName) : bytes_(std::move(bytes)) {
  const pugi::xml_parse_result result = document_.load_buffer_inplace(bytes_.data(), bytes_.size(), kParseOptions,
                                                                      pugi::encoding_auto);
  if (!result) {
    throw WorkbookError("the part " + partName + " is not well-formed XML: " + result.description() + " at byte " +
                        std::to_string(result.offset));
  }
  // parse_doctype keeps a declaration as a node so it can be refused here; only top-level children
  // are checked.
  for (const pugi::xml_node& node : document_.children()) {
    if (node.type() == pugi::node_doctype)
      throw WorkbookError("the part " + partName + " has a document type declaration, which is not allowed");
  }
  if (!document_.document_element()) throw WorkbookError("the part " + partName + " has no root element");
}

std::string XmlPart::Serialise() const {
  std::string out;
  // Reserves a quarter more than the input plus 4096 bytes, so most growth needs no reallocation.
  out.reserve(bytes_.size() + bytes_.size() / 4 + 4096);  // written cells make it grow
  StringWriter writer(out);
  // A parsed declaration is a node and is written back, while format_no_declaration stops pugixml
  // adding one when none was parsed.
  document_.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out;
}

// "x:c" gives "c"; a name without a colon is returned whole.
std::string_view LocalName(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view LocalName(const pugi::xml_attribute& attribute) {
  const std::string_view name = attribute.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string Prefix(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const auto colon = name.find(':');
  // The colon is kept: "x:c" gives "x:".
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

std::string_view NamespaceOf(const pugi::xml_node& node) {
  const std::string prefix = Prefix(node);
  // "x:" looks for "xmlns:x" and no prefix looks for the default "xmlns"; the nearest declaration
  // wins, and an empty view means none was found.
  const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
  for (pugi::xml_node at = node; at; at = at.parent()) {
    if (const pugi::xml_attribute declared = at.attribute(attribute.c_str())) return declared.value();
  }
  return {};
}

pugi::xml_node Child(const pugi::xml_node& parent, std::string_view localName) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    // Text, comment and other non-element children are skipped.
    if (child.type() == pugi::node_element && LocalName(child) == localName) return child;
  }
  return {};
}

pugi::xml_attribute PrefixedAttribute(const pugi::xml_node& node, std::string_view localName) {
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    const std::string_view name = attribute.name();
    // Unprefixed attributes never match, and xmlns declarations are skipped: "id" finds "r:id" but
    // not "id" or "xmlns:id".
    if (name.find(':') != std::string_view::npos && !name.starts_with("xmlns") && LocalName(attribute) == localName)
      return attribute;
  }
  return {};
}

bool IsSpreadsheetNamespace(std::string_view uri) { return uri == kMainNamespace || uri == kStrictNamespace; }

}  // namespace ktx::xlsx
