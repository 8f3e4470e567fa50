#include "xls/CellFormats.h"

#include "xls/DateFormats.h"

namespace ktx::xls {

void CellFormats::AddXf(std::uint16_t formatId, bool styleXf) { xfs_.push_back({formatId, styleXf}); }

void CellFormats::AddFormat(std::uint16_t formatId, const std::string& code) {
  customIsDate_[formatId] = IsDateFormatCode(code);
}

void CellFormats::Finish() {
  dateXfs_.clear();
  for (std::size_t xf = 0; xf < xfs_.size() && xf <= UINT16_MAX; ++xf) {
    const std::uint16_t id = xfs_[xf].formatId;
    const auto custom = customIsDate_.find(id);
    dateXfs_.push_back(custom != customIsDate_.end() ? custom->second : IsBuiltInDateFormat(id));
  }
}

std::uint16_t CellFormats::DefaultCellXf() const {
  constexpr std::uint16_t kDefault = 15;
  if (IsCellXf(kDefault) && !IsDate(kDefault)) return kDefault;
  for (std::size_t xf = 0; xf < xfs_.size() && xf <= UINT16_MAX; ++xf) {
    const auto index = static_cast<std::uint16_t>(xf);
    if (IsCellXf(index) && !IsDate(index)) return index;
  }
  return kDefault;
}

}  // namespace ktx::xls
