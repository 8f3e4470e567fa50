#pragma once
// The field definitions of a fixed-width text file, cutting a data line into fields, and
// laying a row's outcome into its result line. Positions and lengths count characters
// (code points), 1-based.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/EncodedLine.h"
#include "settings/IniFile.h"
#include "importers/NormaliseDate.h"

namespace ktx::importers {

// One key of a "TXT_" definition section: "NAME=start,length,type".
struct FieldDefinition {
  std::string name;
  std::int16_t start = 0;
  std::int16_t length = 0;
  std::string type;     // "A" or "N" for text, anything else a date format code
  bool inRange = true;  // start and length fitted 16-bit signed numbers

  // A field whose start is below 1, whose length is negative or whose numbers did not
  // fit is cut as empty text.
  bool CanBeCut() const { return inRange && start >= 1 && length >= 0; }
  bool IsText() const { return type == "A" || type == "N"; }
};

// Where one of the result values goes; 0 and 0 when the key is absent or its numbers did
// not fit.
struct ResultPlace {
  int start = 0;
  int length = 0;
  friend bool operator==(const ResultPlace&, const ResultPlace&) = default;
};

struct FieldTable {
  std::vector<FieldDefinition> fields;  // one per key, in section order
  ResultPlace status;                    // "KI_SQLSTATUS"
  ResultPlace message;                   // "KI_SQLMSG"
  ResultPlace success;                   // "KI_SQLMSG_OK"
  bool hasResultFields = false;          // at least one of the three keys is present
};

// The field table of a definition section. Each value is split at every "," with
// nothing trimmed; start and length are each item's leading number (blanks before it
// ignored, none gives 0) rounded to a whole number, halves to the even neighbour; the
// type is the third item exactly as written. Missing items give 0, 0 and "". The result
// keys are recognised upper-cased; the last of each counts.
FieldTable BuildFieldTable(const settings::IniSection& section);

// The field's characters of `line` (at most its length from its start; a start past the
// end gives ""), blanks trimmed from both ends, as UTF-8.
std::string CutField(std::u32string_view line, const FieldDefinition& field);

// What a field sends: its text for the types "A" and "N"; otherwise the date its text
// reads as under the type's format code, or empty text when it does not read as one (any
// date in the year 1899 counts as none).
struct FieldValue {
  std::string text;
  std::optional<CivilDate> date;
};
FieldValue ReadFieldValue(std::u32string_view line, const FieldDefinition& field);

// The width every result line has at least: the largest of the first data line's length
// and each result field's start + length.
int OutputWidth(std::size_t firstLineLength, const FieldTable& table);

// A result line (without line end): `width` blanks with the data line laid over them
// (whole, even when longer), then the status, message and success values laid into their
// places in that order. A value goes in only when its place starts above 0; it replaces
// at most its field's length of characters and only as many as it has, never extends
// the line, and a later value wins where places overlap. Line breaks in the values
// become blanks.
// The line keeps its bytes as they stand in its file wherever no value goes; the result is
// those bytes.
std::string BuildResultLine(text::EncodedLine dataLine, int width, const FieldTable& table,
                            std::string_view status, std::string_view message, std::string_view success);

}  // namespace ktx::importers
