#pragma once
// What a cell record's bytes mean: RK numbers, error codes, date formats applied to
// numbers, and the value of one cell of a NUMBER, RK, MULRK, LABELSST, LABEL, RSTRING,
// BOOLERR or FORMULA record.

#include "xls/CellValue.h"
#include "xls/WorkbookData.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ktx::xls {

// The number an RK value packs.
double RkValue(std::uint32_t rk);
// The name of a BOOLERR or FORMULA error code (#N/A for an unknown one).
std::string ErrorName(std::uint8_t code);
// A number cell, or a date cell when format xf is a date format.
CellValue NumberCell(double value, std::uint16_t xf, const detail::WorkbookData& book);

// The value of one cell of a record of this type. data is the record's data and has passed
// the size checks of CellRecords.h; entry is the cell's place in a MULRK (0 for other
// records); following holds the whole records after it (a formula's STRING, CONTINUEs).
CellValue DecodeCell(std::uint16_t type, std::span<const std::uint8_t> data, std::size_t entry,
                     std::span<const std::uint8_t> following, const detail::WorkbookData& book);

}  // namespace ktx::xls
