/*
 * Reads the workbook-wide XML parts that cells depend on, and the package's relationship parts.
 * Shared strings keep their <si> order, so a cell's index finds its text. Date styles are listed
 * in <cellXfs> order, so a cell's style index finds whether it shows a date. Relationship targets
 * are percent-decoded and resolved against their source part's folder into the same rootless form
 * that part names take, so the package can look them up.
 */
#include "xlsx/BookParts.h"

#include "xlsx/CellText.h"
#include "xlsx/CellValue.h"
#include "xlsx/DateFormats.h"
#include "xlsx/XmlPart.h"

#include <charconv>
#include <map>

namespace ktx::xlsx::detail {
namespace {

// The whole attribute must be an unsigned decimal number: a missing attribute, "", "-1", "12a" or
// a value beyond 32 bits gives the fallback.
std::uint32_t Number(const pugi::xml_attribute& attribute, std::uint32_t fallback) {
  std::uint32_t value = 0;
  const std::string_view text = attribute.value();
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return attribute && result.ec == std::errc() && result.ptr == text.data() + text.size() ? value : fallback;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Resolves a relationship's target against the folder of its source part (RFC 3986
// merging and dot-segment removal); an absolute target starts at the package's root.
std::string ResolveTarget(const std::string& source, std::string_view target) {
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Only a % followed by two hex digits is decoded, so "a%20b" becomes "a b", while "%2" or
    // "%zz" stays as it is.
    if (target[i] == '%' && i + 2 < target.size() && HexDigit(target[i + 1]) >= 0 && HexDigit(target[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(target[i + 1]) * 16 + HexDigit(target[i + 2]));
      i += 2;
    } else {
      decoded += target[i];
    }
  }
  std::string path;
  if (!decoded.empty() && decoded.front() == '/') {
    path = decoded.substr(1);
  } else {
    // A relative target joins its source's folder: source "xl/workbook.xml" with target
    // "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml". The package, source "", has no
    // folder.
    const auto slash = source.rfind('/');
    path = (slash == std::string::npos ? std::string() : source.substr(0, slash + 1)) + decoded;
  }
  std::vector<std::string> segments;
  std::size_t start = 0;
  // Running up to start == size takes in the last segment too. Empty and "." segments drop out,
  // and ".." removes the segment before it but never climbs above the root: "xl/../../a.xml" gives
  // "a.xml".
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const auto& segment : segments) resolved += (resolved.empty() ? "" : "/") + segment;
  return resolved;
}

// The text of a string item (<si>) or an inline string (<is>): its <t>, or its runs' <t>.
std::string ItemText(const pugi::xml_node& item) {
  std::string text;
  // Only direct <t> and <r> children count, so phonetic and other children are left out; the
  // joined text is decoded once, at the end.
  for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
    const std::string_view name = LocalName(child);
    if (name == "t") text += child.child_value();
    else if (name == "r") text += Child(child, "t").child_value();
  }
  return DecodeCellText(text);
}

}  // namespace

std::vector<std::string> ReadSharedStrings(std::string bytes, const std::string& partName) {
  XmlPart part(std::move(bytes), partName);
  if (LocalName(part.Root()) != "sst") throw WorkbookError("the part " + partName + " holds no shared strings");
  std::vector<std::string> strings;
  for (pugi::xml_node item = part.Root().first_child(); item; item = item.next_sibling()) {
    if (item.type() == pugi::node_element && LocalName(item) == "si") strings.push_back(ItemText(item));
  }
  return strings;
}

std::vector<bool> ReadDateStyles(std::string bytes, const std::string& partName) {
  XmlPart part(std::move(bytes), partName);
  std::map<std::uint32_t, bool> customIsDate;
  for (pugi::xml_node format = Child(Child(part.Root(), "numFmts"), "numFmt"); format;
       format = format.next_sibling()) {
    if (format.type() != pugi::node_element || LocalName(format) != "numFmt") continue;
    // An id that cannot be read is kept under UINT32_MAX, and a later numFmt with the same id
    // replaces an earlier one.
    customIsDate[Number(format.attribute("numFmtId"), UINT32_MAX)] = IsDateFormatCode(format.attribute("formatCode").value());
  }
  std::vector<bool> dates;
  for (pugi::xml_node xf = Child(part.Root(), "cellXfs").first_child(); xf; xf = xf.next_sibling()) {
    if (xf.type() != pugi::node_element || LocalName(xf) != "xf") continue;
    // An xf without a readable numFmtId takes format 0, which shows no date. A custom format with
    // a given id wins over the built-in format with that id.
    const std::uint32_t id = Number(xf.attribute("numFmtId"), 0);
    const auto custom = customIsDate.find(id);
    dates.push_back(custom != customIsDate.end() ? custom->second : IsBuiltInDateFormat(id));
  }
  return dates;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the package, source "", gives
// "_rels/.rels".
std::string RelationshipsPart(const std::string& source) {
  const auto slash = source.rfind('/');
  if (slash == std::string::npos) return "_rels/" + source + ".rels";
  return source.substr(0, slash + 1) + "_rels/" + source.substr(slash + 1) + ".rels";
}

std::vector<Relationship> ReadRelationships(Package& package, const std::string& source) {
  const std::string partName = RelationshipsPart(source);
  if (!package.Has(partName)) return {};
  XmlPart part(package.Read(partName), partName);
  std::vector<Relationship> relationships;
  for (pugi::xml_node node = part.Root().first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element || LocalName(node) != "Relationship") continue;
    Relationship& r = relationships.emplace_back();
    r.id = node.attribute("Id").value();
    r.type = node.attribute("Type").value();
    // External targets are kept verbatim, since they do not name parts in the package.
    r.external = std::string_view(node.attribute("TargetMode").value()) == "External";
    r.target = r.external ? node.attribute("Target").value() : ResolveTarget(source, node.attribute("Target").value());
  }
  return relationships;
}

bool HasType(const Relationship& relationship, std::string_view name) {
  const std::string_view type = relationship.type;
  // The name must follow a '/', so "sheet" does not match a type ending in "/worksheet". External
  // relationships never match.
  return !relationship.external && type.size() > name.size() && type.ends_with(name) &&
         type[type.size() - name.size() - 1] == '/';
}

}  // namespace ktx::xlsx::detail
