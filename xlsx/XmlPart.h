#pragma once
// Parsing a package part's XML safely (pugixml: no DTD is processed, no entity expanded,
// and a document type declaration is refused), and finding elements by local name, as
// parts may use any namespace prefix (<x:c> as well as <c>).

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace ktx::xlsx {

inline constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kStrictNamespace = "http://purl.oclc.org/ooxml/spreadsheetml/main";

// One part's XML: the document parsed in place in its own bytes.
class XmlPart {
 public:
  // Throws WorkbookError naming the part when the bytes are not well-formed XML or carry a
  // document type declaration.
  XmlPart(std::string bytes, const std::string& partName);
  XmlPart(const XmlPart&) = delete;
  XmlPart& operator=(const XmlPart&) = delete;

  pugi::xml_document& Document() { return document_; }
  pugi::xml_node Root() const { return document_.document_element(); }
  // The document as XML text, its declaration kept, nothing indented.
  std::string Serialise() const;

 private:
  std::string bytes_;
  pugi::xml_document document_;
};

// The element's name without its namespace prefix.
std::string_view LocalName(const pugi::xml_node& node);
std::string_view LocalName(const pugi::xml_attribute& attribute);
// The namespace prefix of the element's name with its colon ("x:"), or "".
std::string Prefix(const pugi::xml_node& node);
// The namespace URI that the element's prefix stands for, looked up on it and its ancestors.
std::string_view NamespaceOf(const pugi::xml_node& node);
// The first child element with this local name.
pugi::xml_node Child(const pugi::xml_node& parent, std::string_view localName);
// The attribute with this local name (any prefix), e.g. "id" finds r:id.
pugi::xml_attribute PrefixedAttribute(const pugi::xml_node& node, std::string_view localName);
// True for SpreadsheetML's main namespace, transitional or strict.
bool IsSpreadsheetNamespace(std::string_view uri);

}  // namespace ktx::xlsx
