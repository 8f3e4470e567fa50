#pragma once
// Cutting CSV lines into fields, and writing values back into a result file line.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "text/EncodedLine.h"

namespace ktx::importers {

// Reads the field that begins at the 1-based `position` of `line` and moves `position`
// past the comma that ends it, or past the end of the line. Start with position 1 and
// call again with the position it leaves; a position past the end gives "".
// - Blanks (spaces only) before a field are skipped; an unquoted field runs to the next
//   comma with blanks trimmed from both ends.
// - A field that opens with a double quote runs to the closing quote, blanks included;
//   "" inside it is an escaped quote, and whatever stands between the closing quote and
//   the next comma is dropped. Without a closing quote the field runs to the line's end.
// - In every field each pair of double quotes becomes one.
// Positions count bytes of the UTF-8 line; only the ASCII blank, comma and quote are
// looked at, so a field never starts or ends inside a character.
std::string ReadCsvField(std::string_view line, std::size_t& position);

// The headings of a heading line, upper-cased, in order; a trailing comma adds none.
std::vector<std::string> ReadCsvHeadings(std::string_view line);

// Exactly `columnCount` values from a data line: missing fields give "", fields beyond
// the count are ignored.
std::vector<std::string> ReadCsvRow(std::string_view line, std::size_t columnCount);

// A value as the result file holds it, by the first rule that applies: a value with a
// double quote is enclosed in quotes with each quote doubled; one with a comma is
// enclosed in quotes; "NULL" is written as nothing; any other value as it is. Line
// breaks (CR, LF) become blanks first, so a value never splits its line.
std::string EncodeCsvValue(std::string_view value);

// Where each field of a line stands: from the character after the comma before it to the
// comma after it (or the line's end), blanks, quotes and anything after a closing quote
// included, as ReadCsvField reads them. A line has at least one field, and a trailing
// comma gives one more, empty.
struct CsvFieldExtent {
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::vector<CsvFieldExtent> CsvFieldExtents(std::string_view line);

// Writes values into some fields of a line kept in its file's bytes (0-based field
// number, value): each such field's whole extent takes the value as EncodeCsvValue
// writes it, and every other byte of the line stays. A line with fewer fields gets empty
// fields up to the highest one written.
void WriteCsvFields(text::EncodedLine& line, const std::map<std::size_t, std::string>& values);

}  // namespace ktx::importers
