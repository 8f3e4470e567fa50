#pragma once
// The value of one worksheet cell as the workbook stores it, and the codec's error type
// (the .xlsx codec's too).

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ktx::xls {

enum class CellType { Empty, Number, Date, Text, Boolean, Error };

// Civil date and time of a date cell. Serial 60 of the 1900 date system is the day the
// format counts between 28 February and 1 March 1900 and comes back as 1900-02-29.
struct DateTime {
  int year, month, day, hour, minute, second;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

struct CellValue {
  CellType type = CellType::Empty;
  double number = 0;      // Number; for Date the serial number as stored (0 for an ISO date)
  std::string text;       // Text (UTF-8); for Error the error's name (#N/A, ...)
  bool boolean = false;   // Boolean
  DateTime date{};        // Date, converted with the workbook's date system
};

// Every failure to read, change or save a workbook; the message says why.
class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ktx::xls
