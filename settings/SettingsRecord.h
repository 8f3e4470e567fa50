#pragma once
// The settings that start-up reads, and the record that holds them.

#include <string>

namespace ktx::settings {

// The settings record: plain text fields, neither checked nor converted.
struct clsKI_INIFile {
  std::string DATABASE_Type;
  std::string DATABASE_Server;
  std::string DATABASE_DB_Name;
  std::string DATABASE_User_ID;
  std::string DATABASE_Password;
  std::string EXCEL_Data_Sheet;
  std::string EXCEL_Headings_Row;
  std::string EXCEL_First_Column;
  std::string DATABASE_Encrypt;  // no, prefer, require or verify
  std::string DATABASE_CA_File;  // the CA certificates that verify trusts; "" for the system's
};

// Fills the record from the settings file at `path` with the start-up reads, in order,
// each with its default (then ENCRYPT, "prefer", and CA FILE, ""); returns the file-prefix delimiter (MISC_CONFIG,
// FILE_PREFIX_DELIMITER, "_" by default). A missing file gives every default.
std::string ReadSettingsRecord(const std::string& path, clsKI_INIFile& record);

}  // namespace ktx::settings
