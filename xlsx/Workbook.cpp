/*
 * Loads a workbook package's entry points and writes the package back with edited worksheets. Load
 * follows the package relationship to the workbook part, reads its date system, shared strings and
 * date styles into the BookData every sheet shares, and lists the sheets whose relationship is a
 * worksheet. FindWorksheet parses a sheet only when first asked for it. Save and SaveToMemory call
 * Changes, which serialises each read and changed sheet and, if a formula was overwritten, removes
 * the calculation chain with its content type override and relationship.
 */
#include "xlsx/Workbook.h"

#include "xlsx/BookParts.h"
#include "xlsx/Package.h"
#include "xlsx/SheetData.h"
#include "text/TextCase.h"
#include "xlsx/XmlPart.h"

#include <map>
#include <optional>

namespace ktx::xlsx {
namespace {

constexpr const char* kContentTypesPart = "[Content_Types].xml";

// A missing attribute has an empty value and reads as false.
bool IsTrue(const pugi::xml_attribute& attribute) {
  const std::string_view value = attribute.value();
  return value == "1" || value == "true";
}

}  // namespace

struct Workbook::Contents {
  struct Sheet {
    std::string name;
    // The name upper-cased by text::ToUpper, compared in FindWorksheet so lookups ignore letter
    // case.
    std::string foldedName;
    std::string part;
    std::unique_ptr<Worksheet> worksheet;  // once read
  };

  explicit Contents(Package p) : package(std::move(p)) {}
  void Load();
  Package::Changes Changes();

  Package package;
  detail::BookData book;
  std::string workbookPart;
  std::optional<std::string> calcChainPart;
  std::vector<Sheet> sheets;  // worksheets, in the workbook's order
};

void Workbook::Contents::Load() {
  // The first officeDocument relationship of the package names the workbook part.
  for (const auto& relationship : detail::ReadRelationships(package, "")) {
    if (detail::HasType(relationship, "officeDocument")) {
      workbookPart = relationship.target;
      break;
    }
  }
  if (workbookPart.empty())
    throw WorkbookError("the package names no workbook part (_rels/.rels is missing or has no officeDocument)");
  XmlPart workbook(package.Read(workbookPart), workbookPart);
  const pugi::xml_node root = workbook.Root();
  if (LocalName(root) != "workbook" || !IsSpreadsheetNamespace(NamespaceOf(root)))
    throw WorkbookError("the part " + workbookPart + " is not a SpreadsheetML workbook");
  book.date1904 = IsTrue(Child(root, "workbookPr").attribute("date1904"));

  std::map<std::string, detail::Relationship> byId;
  // Shared strings and styles are read here, before any sheet, since each SheetData reads them
  // through book; if a type appears twice, the later relationship's part wins. The calc chain is
  // kept only if its part exists. byId keeps the first relationship for a repeated id.
  for (auto& relationship : detail::ReadRelationships(package, workbookPart)) {
    const auto read = [&](std::string_view type) {
      return detail::HasType(relationship, type) ? std::optional(relationship.target) : std::nullopt;
    };
    if (const auto part = read("sharedStrings")) book.strings = detail::ReadSharedStrings(package.Read(*part), *part);
    if (const auto part = read("styles")) book.dateStyles = detail::ReadDateStyles(package.Read(*part), *part);
    if (const auto part = read("calcChain"); part && package.Has(*part)) calcChainPart = *part;
    byId.emplace(relationship.id, std::move(relationship));
  }
  // Sheets keep the workbook's order; one whose id names no relationship throws, one whose
  // relationship is not a worksheet is left out and cannot be found by name.
  for (pugi::xml_node sheet = Child(Child(root, "sheets"), "sheet"); sheet; sheet = sheet.next_sibling()) {
    if (sheet.type() != pugi::node_element || LocalName(sheet) != "sheet") continue;
    const std::string name = sheet.attribute("name").value();
    const auto relationship = byId.find(PrefixedAttribute(sheet, "id").value());
    if (relationship == byId.end())
      throw WorkbookError("the sheet '" + name + "' has no relationship to its part in " +
                          detail::RelationshipsPart(workbookPart));
    if (!detail::HasType(relationship->second, "worksheet")) continue;  // a chart or dialog sheet
    sheets.push_back(Sheet{name, text::ToUpper(name), relationship->second.target, nullptr});
  }
}

Package::Changes Workbook::Contents::Changes() {
  Package::Changes changes;
  bool formulaOverwritten = false;
  for (const Sheet& sheet : sheets) {
    // Sheets never read, or read but never written, are left to be copied from the package
    // unchanged.
    if (!sheet.worksheet || !sheet.worksheet->data_->changed) continue;
    changes.replaced[PartKey(sheet.part)] = sheet.worksheet->data_->Serialise();
    formulaOverwritten = formulaOverwritten || sheet.worksheet->data_->formulaOverwritten;
  }
  if (formulaOverwritten && calcChainPart) {
    // A formula became a value: the calculation chain would name a cell without one, which
    // Excel reports as damage. Without the chain Excel rebuilds it.
    const std::string chain = PartKey(*calcChainPart);
    changes.dropped.insert(chain);
    if (package.Has(kContentTypesPart)) {
      XmlPart types(package.Read(kContentTypesPart), kContentTypesPart);
      // The next sibling is taken before the node may be removed, since a removed node no longer
      // leads to it.
      for (pugi::xml_node node = types.Root().first_child(); node;) {
        const pugi::xml_node next = node.next_sibling();
        if (LocalName(node) == "Override" && PartKey(node.attribute("PartName").value()) == chain)
          types.Root().remove_child(node);
        node = next;
      }
      changes.replaced[PartKey(kContentTypesPart)] = types.Serialise();
    }
    const std::string relsPart = detail::RelationshipsPart(workbookPart);
    XmlPart rels(package.Read(relsPart), relsPart);
    for (pugi::xml_node node = rels.Root().first_child(); node;) {
      const pugi::xml_node next = node.next_sibling();
      const std::string_view type = node.attribute("Type").value();
      // Every workbook relationship whose type ends in /calcChain is removed, whatever its target.
      if (LocalName(node) == "Relationship" && type.ends_with("/calcChain")) rels.Root().remove_child(node);
      node = next;
    }
    changes.replaced[PartKey(relsPart)] = rels.Serialise();
  }
  return changes;
}

Workbook::Workbook(std::unique_ptr<Contents> contents) : contents_(std::move(contents)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::Open(const std::string& path) {
  try {
    // Errors from opening or loading get the path in front; FromMemory passes them on as they are.
    auto contents = std::make_unique<Contents>(Package::Open(path));
    contents->Load();
    return Workbook(std::move(contents));
  } catch (const WorkbookError& error) {
    throw WorkbookError(path + ": " + error.what());
  }
}

Workbook Workbook::FromMemory(std::vector<std::uint8_t> bytes) {
  auto contents = std::make_unique<Contents>(Package::FromMemory(std::move(bytes)));
  contents->Load();
  return Workbook(std::move(contents));
}

Worksheet* Workbook::FindWorksheet(std::string_view name) {
  const std::string folded = text::ToUpper(name);
  for (auto& sheet : contents_->sheets) {
    if (sheet.foldedName != folded) continue;
    if (!sheet.worksheet) {
      // The part is parsed and every cell checked on first lookup, so a damaged sheet throws only
      // when asked for; later lookups return the same Worksheet, owned by the workbook.
      auto data = std::make_unique<detail::SheetData>(contents_->package.Read(sheet.part), sheet.part, contents_->book);
      sheet.worksheet.reset(new Worksheet(std::move(data), sheet.name));
    }
    return sheet.worksheet.get();
  }
  return nullptr;
}

std::vector<std::string> Workbook::WorksheetNames() const {
  std::vector<std::string> names;
  for (const auto& sheet : contents_->sheets) names.push_back(sheet.name);
  return names;
}

bool Workbook::Date1904() const { return contents_->book.date1904; }

// Changes runs on each save and serialises every changed sheet again, so edits made after one save
// appear in the next.
void Workbook::Save(const std::string& path) const { contents_->package.Save(path, contents_->Changes()); }

std::vector<std::uint8_t> Workbook::SaveToMemory() const { return contents_->package.SaveToMemory(contents_->Changes()); }

}  // namespace ktx::xlsx
