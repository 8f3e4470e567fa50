/*
 * Reads a worksheet part into memory, checks every row and cell once while building a row index,
 * and answers cell reads and writes against the XML tree. The constructor records each row's
 * number and node in `rows`. At and WritableCell find a row by binary search there, then get its
 * cells from CellsOf, which parses them into a two-row cache. Value turns a <c> element into a
 * CellValue using the book's shared strings, date styles and date system. Set edits the tree
 * through WritableCell, which marks the sheet changed and tracks the furthest cell written;
 * Serialise uses that to widen the dimension before writing the XML out.
 */
#include "xlsx/SheetData.h"

#include "xlsx/CellText.h"
#include "xlsx/DateFormats.h"
#include "text/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ktx::xlsx::detail {
namespace {

// Text written to a cell is cut to at most this many UTF-16 code units, where a character above
// U+FFFF counts twice.
constexpr std::size_t kMaxTextUnits = 32767;

struct Reference {
  std::uint32_t col = 0;
  std::uint32_t row = UINT32_MAX;  // UINT32_MAX: no row given
};

// "AB12" -> column 27, row 11 (0-based); the row may be left out; nullopt when malformed.
std::optional<Reference> ParseReference(std::string_view text) {
  Reference result;
  std::size_t i = 0;
  std::uint32_t col = 0;
  // Any four letters (AAAA is 18279) are already past kMaxColumns, so reading at most four keeps
  // col from overflowing while longer names are still rejected.
  for (; i < text.size() && i < 4; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    // Letters count in bijective base 26: "AB" is 1*26 + 2 = 28, kept as 0-based column 27.
    col = col * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
  }
  // Letters are 1-based here, so col may equal kMaxColumns (XFD is 16384) and becomes kMaxColumns
  // - 1.
  if (i == 0 || col > kMaxColumns) return std::nullopt;
  result.col = col - 1;
  // Letters only, such as "C", leave row at UINT32_MAX.
  if (i == text.size()) return result;
  std::uint32_t row = 0;
  // The rest must be all digits with a value from 1 to kMaxRows; from_chars takes no sign or
  // space, so "A+1" and "A 1" fail.
  const auto parsed = std::from_chars(text.data() + i, text.data() + text.size(), row);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || row < 1 || row > kMaxRows)
    return std::nullopt;
  result.row = row - 1;
  return result;
}

// Strips spaces, tabs, CR and LF from both ends; text made only of these gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

double ParseDouble(std::string_view stored) {
  std::string_view text = Trim(stored);
  // from_chars takes a '-' but not a '+', so one leading '+' is removed here; "+ 1" still fails on
  // the space after it.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, a parse error or trailing characters all throw, quoting at most 40 characters of
  // what was stored.
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
    throw WorkbookError("'" + std::string(stored.substr(0, 40)) + "' is not a number");
  return value;
}

// Whole numbers as integers (1000000, not 1e+06), others in the shortest form that reads
// back as the same double.
std::string FormatNumber(double value) {
  char text[32];
  // Below 1e15 every whole double fits int64 exactly, so 1e6 prints as "1000000" and -0.0 as "0",
  // while 2.5 and 1e20 take the shortest double form.
  const auto result = std::abs(value) < 1e15 && value == std::trunc(value)
                          ? std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(value))
                          : std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Counts UTF-16 units per code point and keeps the longest prefix within kMaxTextUnits, so a
// surrogate pair is never split: 32766 BMP characters followed by U+1F600 reach 32768 units, and
// the last character is dropped.
std::string CutText(std::string_view utf8) {
  const std::u32string codes = text::DecodeUtf8(utf8);
  std::size_t units = 0, keep = 0;
  for (; keep < codes.size(); ++keep) {
    units += codes[keep] > 0xFFFF ? 2 : 1;
    if (units > kMaxTextUnits) break;
  }
  return text::EncodeUtf8(std::u32string_view(codes).substr(0, keep));
}

}  // namespace

std::string CellReference(std::uint32_t row, std::uint32_t col) {
  std::string letters;
  // Letters are produced from the last one: column 27 gives n = 28, 'B' from 27 % 26, then n = 1
  // gives 'A', so "AB".
  for (std::uint32_t n = col + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters + std::to_string(row + 1);
}

// partName is declared before part, so it already holds the moved name when part is built from it.
SheetData::SheetData(std::string bytes, std::string name, const BookData& bookData)
    : partName(std::move(name)), book(bookData), part(std::move(bytes), partName) {
  const pugi::xml_node root = part.Root();
  if (LocalName(root) != "worksheet" || !IsSpreadsheetNamespace(NamespaceOf(root)))
    throw WorkbookError("the part " + partName + " is not a worksheet");
  sheetData = Child(root, "sheetData");
  if (!sheetData) throw WorkbookError("the worksheet part " + partName + " has no sheetData element");
  // New row and cell elements are named with this prefix, so they land in the same namespace as
  // the worksheet's own.
  prefix = Prefix(sheetData);

  // A row without r is the one after the previous row; numbers must rise strictly, which FindRow's
  // binary search relies on.
  std::int64_t previousRow = -1;
  for (pugi::xml_node row = sheetData.first_child(); row; row = row.next_sibling()) {
    if (row.type() != pugi::node_element || LocalName(row) != "row") continue;
    std::int64_t number = previousRow + 1;
    if (const pugi::xml_attribute r = row.attribute("r")) {
      std::uint32_t value = 0;
      const std::string_view text = r.value();
      const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
      if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || value < 1 || value > kMaxRows)
        throw WorkbookError("the worksheet has a row numbered '" + std::string(text.substr(0, 20)) + "'");
      number = value - 1;
    }
    if (number <= previousRow)
      throw WorkbookError("the worksheet's row " + std::to_string(number + 1) + " comes after row " +
                          std::to_string(previousRow + 1) + " (rows out of order)");
    // Only an implicit number following row kMaxRows - 1 gets here, since explicit numbers were
    // checked above.
    if (number >= kMaxRows) throw WorkbookError("the worksheet has more than 1,048,576 rows");
    previousRow = number;
    const auto rowNumber = static_cast<std::uint32_t>(number);
    rows.push_back({rowNumber, row});

    std::int64_t previousCol = -1;
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
      if (cell.type() != pugi::node_element || LocalName(cell) != "c") continue;
      // Cells follow the same rule as rows; a reference that names a row must name this row, while
      // a bare column such as "C" is accepted.
      std::int64_t col = previousCol + 1;
      if (const pugi::xml_attribute r = cell.attribute("r")) {
        const auto reference = ParseReference(r.value());
        if (!reference || (reference->row != UINT32_MAX && reference->row != rowNumber))
          throw WorkbookError("row " + std::to_string(rowNumber + 1) + " of the worksheet has a cell '" +
                              std::string(std::string_view(r.value()).substr(0, 20)) + "'");
        col = reference->col;
      }
      if (col <= previousCol)
        throw WorkbookError("the cells of the worksheet's row " + std::to_string(rowNumber + 1) +
                            " are out of order");
      // Only an implicit column after the last column can reach this, as ParseReference already
      // bounds explicit ones.
      if (col >= kMaxColumns) throw WorkbookError("the worksheet has a cell beyond column XFD");
      previousCol = col;
      CellValue value;
      // Checks the value without building its text, and puts the cell's reference before any
      // error, e.g. "the worksheet's cell B7: 'x' is not a number".
      try {
        value = Value(cell, false);
      } catch (const WorkbookError& e) {
        throw WorkbookError("the worksheet's cell " + CellReference(rowNumber, static_cast<std::uint32_t>(col)) +
                            ": " + e.what());
      }
      // Only cells with a value count: columnCount is one past the rightmost such column,
      // recordCount the largest 0-based row holding one (values down to row 5 give 4).
      if (value.type != CellType::Empty) {
        columnCount = std::max(columnCount, static_cast<std::uint32_t>(col) + 1);
        recordCount = std::max(recordCount, rowNumber);
      }
    }
  }
}

// With withText false, text cells get their type but no text, and shared-string indexes are still
// checked, so the constructor validates cheaply.
CellValue SheetData::Value(const pugi::xml_node& cell, bool withText) const {
  CellValue value;
  const std::string_view type = cell.attribute("t").value();
  if (type == "inlineStr") {
    // An inline string without <is> stays Empty; otherwise its text is its <t> child, or the <t>
    // of each rich-text run <r>, joined in order.
    const pugi::xml_node is = Child(cell, "is");
    if (!is) return value;
    value.type = CellType::Text;
    if (withText) {
      std::string stored;
      for (pugi::xml_node child = is.first_child(); child; child = child.next_sibling()) {
        const std::string_view name = LocalName(child);
        if (name == "t") stored += child.child_value();
        else if (name == "r") stored += Child(child, "t").child_value();
      }
      value.text = DecodeCellText(stored);
    }
    return value;
  }
  const pugi::xml_node v = Child(cell, "v");
  const std::string_view stored = v ? v.child_value() : "";
  if (stored.empty()) return value;  // no value, or a formula without a cached result
  // A missing s means style 0; the number becomes a Date only when that style is flagged in
  // dateStyles and SerialToDateTime accepts the serial, otherwise it stays a Number.
  if (type.empty() || type == "n") {
    value.number = ParseDouble(stored);
    value.type = CellType::Number;
    const std::uint32_t style = cell.attribute("s").as_uint(0);
    if (style < book.dateStyles.size() && book.dateStyles[style]) {
      if (const auto date = SerialToDateTime(value.number, book.date1904)) {
        value.type = CellType::Date;
        value.date = *date;
      }
    }
  } else if (type == "s") {
    std::uint32_t index = 0;
    const std::string_view text = Trim(stored);
    // The value is a 0-based index into book.strings; a non-numeric or out-of-range index throws.
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), index);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || index >= book.strings.size())
      throw WorkbookError("the shared string '" + std::string(stored.substr(0, 20)) + "' does not exist");
    value.type = CellType::Text;
    if (withText) value.text = book.strings[index];
  } else if (type == "str") {
    value.type = CellType::Text;
    if (withText) value.text = DecodeCellText(stored);
  } else if (type == "b") {
    const std::string_view text = Trim(stored);
    // Only these four spellings are accepted; "1" and "true" read as true.
    if (text != "0" && text != "1" && text != "true" && text != "false")
      throw WorkbookError("'" + std::string(stored.substr(0, 20)) + "' is not a boolean");
    value.type = CellType::Boolean;
    value.boolean = text == "1" || text == "true";
  } else if (type == "e") {
    // The error code is kept as text even when withText is false.
    value.type = CellType::Error;
    value.text = stored;
  } else if (type == "d") {
    const auto date = ParseIsoDate(Trim(stored));
    if (!date) throw WorkbookError("'" + std::string(stored.substr(0, 30)) + "' is not an ISO 8601 date");
    value.type = CellType::Date;
    value.date = *date;
  } else {
    throw WorkbookError("the cell type '" + std::string(type.substr(0, 20)) + "' is unknown");
  }
  return value;
}

std::size_t SheetData::FindRow(std::uint32_t row) const {
  return static_cast<std::size_t>(
      std::lower_bound(rows.begin(), rows.end(), row, [](const Row& r, std::uint32_t n) { return r.number < n; }) -
      rows.begin());
}

// Keyed by row number, not index, so an entry stays right when WritableCell inserts a row and
// shifts indices. A hit makes that slot the last used; a miss overwrites the other one, so the two
// most recently used rows stay cached. The returned vector is the slot itself: a call for a third
// row may clear it.
std::vector<SheetData::CellAt>& SheetData::CellsOf(std::size_t rowIndex) const {
  const std::uint32_t number = rows[rowIndex].number;
  for (int i = 0; i < 2; ++i) {
    if (cache_[i].number == number) {
      lastUsed_ = i;
      return cache_[i].cells;
    }
  }
  lastUsed_ ^= 1;  // the row used before the last one makes room
  CachedRow& slot = cache_[lastUsed_];
  slot.number = number;
  slot.cells.clear();
  std::uint32_t next = 0;
  for (pugi::xml_node cell = rows[rowIndex].node.first_child(); cell; cell = cell.next_sibling()) {
    if (cell.type() != pugi::node_element || LocalName(cell) != "c") continue;
    // A cell without r follows the one before it, as in the constructor.
    std::uint32_t col = next;
    if (const pugi::xml_attribute r = cell.attribute("r")) col = ParseReference(r.value())->col;  // checked on reading
    slot.cells.push_back({col, cell});
    next = col + 1;
  }
  return slot.cells;
}

// A missing row or cell reads as an empty CellValue; a found cell is read with its text.
CellValue SheetData::At(std::uint32_t row, std::uint32_t col) const {
  const std::size_t index = FindRow(row);
  if (index == rows.size() || rows[index].number != row) return {};
  const auto& cells = CellsOf(index);
  const auto found =
      std::lower_bound(cells.begin(), cells.end(), col, [](const CellAt& c, std::uint32_t n) { return c.col < n; });
  if (found == cells.end() || found->col != col) return {};
  return Value(found->node, true);
}

pugi::xml_node SheetData::WritableCell(std::uint32_t row, std::uint32_t col) {
  // An empty reference marks a row or column out of range, which throws before anything in the
  // tree changes.
  const std::string reference = col < kMaxColumns && row < kMaxRows ? CellReference(row, col) : std::string();
  if (reference.empty()) throw WorkbookError("a cell beyond row 1,048,576 or column XFD cannot be written");
  std::size_t index = FindRow(row);
  // A missing row is inserted before the first higher row, or appended, with r set, and put into
  // rows at the same index so both stay ascending.
  if (index == rows.size() || rows[index].number != row) {
    const std::string name = prefix + "row";
    pugi::xml_node node = index == rows.size() ? sheetData.append_child(name.c_str())
                                               : sheetData.insert_child_before(name.c_str(), rows[index].node);
    node.append_attribute("r") = row + 1;
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(index), Row{row, node});
  }
  const auto position = [&](std::vector<CellAt>& cells) {
    return std::lower_bound(cells.begin(), cells.end(), col, [](const CellAt& c, std::uint32_t n) { return c.col < n; });
  };
  std::vector<CellAt>* cells = &CellsOf(index);
  auto found = position(*cells);
  pugi::xml_node cell;
  if (found != cells->end() && found->col == col) {
    cell = found->node;
    // A formula other cells depend on (a shared formula's master, which carries ref, or an array
    // formula) is refused; any other formula is removed and flagged so Workbook drops the
    // calculation chain.
    if (const pugi::xml_node formula = Child(cell, "f")) {
      const std::string_view kind = formula.attribute("t").value();
      if ((kind == "shared" && formula.attribute("ref")) || kind == "array")
        throw WorkbookError("the cell " + reference + " holds a formula that other cells share");
      formulaOverwritten = true;
    }
    while (cell.first_child()) cell.remove_child(cell.first_child());
    for (const char* attribute : {"t", "cm", "vm"}) cell.remove_attribute(attribute);
  } else {
    // A new cell takes the style of the one above it, unless that is the heading or a date.
    std::string style;
    // row >= 2 means the source row is never 0-based row 0; a style flagged in dateStyles is not
    // copied either, since a written number would show as a date.
    if (row >= 2) {
      const std::size_t above = FindRow(row - 1);
      if (above < rows.size() && rows[above].number == row - 1) {
        std::vector<CellAt>& aboveCells = CellsOf(above);
        const auto at = position(aboveCells);
        if (at != aboveCells.end() && at->col == col) {
          const pugi::xml_attribute s = at->node.attribute("s");
          const std::uint32_t xf = s.as_uint(0);
          if (s && !(xf < book.dateStyles.size() && book.dateStyles[xf])) style = s.value();
        }
        // CellsOf(above) fills the slot not last used, so this row's list is still cached and this
        // call hits it; found is taken again from it before the insert.
        cells = &CellsOf(index);  // the row's cells stay cached beside the row above
        found = position(*cells);
      }
    }
    const std::string name = prefix + "c";
    // Inserted before the next higher cell, or appended, and added to the cached list at the same
    // place so the cache matches the XML.
    cell = found == cells->end() ? rows[index].node.append_child(name.c_str())
                                 : rows[index].node.insert_child_before(name.c_str(), found->node);
    cell.append_attribute("r") = reference.c_str();
    if (!style.empty()) cell.append_attribute("s") = style.c_str();
    cells->insert(found, CellAt{col, cell});
  }
  // writtenMaxRow and writtenMaxCol only grow, so Serialise widens the dimension to the furthest
  // cell ever written.
  changed = true;
  writtenMaxRow = std::max(writtenMaxRow, row);
  writtenMaxCol = std::max(writtenMaxCol, col);
  return cell;
}

void SheetData::Set(std::uint32_t row, std::uint32_t col, double number) {
  pugi::xml_node cell = WritableCell(row, col);
  // NaN and infinities cannot be stored as numbers, so the cell becomes an error cell showing
  // #NUM!.
  if (!std::isfinite(number)) {
    cell.append_attribute("t") = "e";
    cell.append_child((prefix + "v").c_str()).text().set("#NUM!");
    return;
  }
  cell.append_child((prefix + "v").c_str()).text().set(FormatNumber(number).c_str());
}

void SheetData::Set(std::uint32_t row, std::uint32_t col, std::string_view text) {
  // The text is cut and encoded before WritableCell, so the cell is only emptied once the text to
  // store is ready.
  const std::string stored = EncodeCellText(CutText(text));
  pugi::xml_node cell = WritableCell(row, col);
  cell.append_attribute("t") = "inlineStr";
  pugi::xml_node t = cell.append_child((prefix + "is").c_str()).append_child((prefix + "t").c_str());
  // xml:space="preserve" keeps leading and trailing spaces of the text when it is read back.
  t.append_attribute("xml:space") = "preserve";
  t.text().set(stored.c_str());
}

std::string SheetData::Serialise() {
  // Widened only when both ends parse and name a row, keeping the first cell: "A1:D10" with a
  // write at 0-based row 14, column 5 becomes "A1:F15"; a single "A1" counts as A1:A1.
  if (changed) {
    if (pugi::xml_node dimension = Child(part.Root(), "dimension")) {
      const std::string_view ref = dimension.attribute("ref").value();
      const auto colon = ref.find(':');
      const auto first = ParseReference(ref.substr(0, colon));
      const auto last = colon == std::string_view::npos ? first : ParseReference(ref.substr(colon + 1));
      if (first && last && first->row != UINT32_MAX && last->row != UINT32_MAX) {
        const std::string widened = CellReference(first->row, first->col) + ":" +
                                    CellReference(std::max(last->row, writtenMaxRow), std::max(last->col, writtenMaxCol));
        dimension.attribute("ref").set_value(widened.c_str());
      }
    }
  }
  return part.Serialise();
}

}  // namespace ktx::xlsx::detail
