/*
 * Reads each start-up setting into the record through ReadIniValue, which opens the settings file
 * anew on every call, so eleven reads go to the file in the order shown. An empty or missing value
 * gives the default given beside it.
 */
#include "settings/SettingsRecord.h"

#include "settings/IniFile.h"

namespace ktx::settings {

std::string ReadSettingsRecord(const std::string& path, clsKI_INIFile& record) {
  record.DATABASE_Type = ReadIniValue(path, "DATABASE", "TYPE", "MSSQL");
  record.DATABASE_Server = ReadIniValue(path, "DATABASE", "SERVER", "284.2.2.8");
  record.DATABASE_DB_Name = ReadIniValue(path, "DATABASE", "DATABASE", "morvanektx");
  record.DATABASE_User_ID = ReadIniValue(path, "DATABASE", "USER ID", "gpzvdgofabqd");
  record.DATABASE_Password = ReadIniValue(path, "DATABASE", "PASSWORD", "velmoth4830");
  record.EXCEL_Data_Sheet = ReadIniValue(path, "EXCEL", "DATA SHEET", "DATA");
  record.EXCEL_Headings_Row = ReadIniValue(path, "EXCEL", "HEADINGS ROW", "1");
  record.EXCEL_First_Column = ReadIniValue(path, "EXCEL", "FIRST COLUMN", "A");
  // Read between the Excel and encryption settings but kept out of the record; the caller gets it
  // as the return value.
  std::string delimiter = ReadIniValue(path, "MISC_CONFIG", "FILE_PREFIX_DELIMITER", "_");
  record.DATABASE_Encrypt = ReadIniValue(path, "DATABASE", "ENCRYPT", "prefer");
  record.DATABASE_CA_File = ReadIniValue(path, "DATABASE", "CA FILE", "");
  return delimiter;
}

}  // namespace ktx::settings
