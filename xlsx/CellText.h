#pragma once
// Cell text as SpreadsheetML stores it: characters XML cannot carry are written as
// _xHHHH_ (one UTF-16 code unit), and a literal text of that shape has its underscore
// escaped as _x005F_.

#include <string>
#include <string_view>

namespace ktx::xlsx {

// Decodes every _xHHHH_ escape as Excel does (surrogate pairs joined; a lone surrogate or
// U+0000 becomes U+FFFD).
std::string DecodeCellText(std::string_view stored);
// The text to store: invalid UTF-8 becomes U+FFFD, control characters other than TAB and
// LF (CR included, which XML would turn into LF) and _xHHHH_ look-alikes are escaped.
std::string EncodeCellText(std::string_view text);

}  // namespace ktx::xlsx
