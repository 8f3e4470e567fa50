#pragma once
// ODBC connection strings for the database kinds the settings can name.

#include <stdexcept>
#include <string>
#include <string_view>

namespace ktx::db {

// An attribute value as ODBC wants it: enclosed in braces, with every "}" doubled,
// when it holds ";", "{" or "}" or begins or ends with a blank; otherwise unchanged.
// So a value can never add attributes of its own.
std::string OdbcValue(std::string_view value);

// The connection string for a database type of the settings ("MSSQL", "ORACLE",
// "POSTGRESQL", matched exactly). Any other type gives a string without driver or
// server, which the driver manager refuses.
std::string BuildConnectionString(std::string_view type, std::string_view server, std::string_view database,
                                  std::string_view userId, std::string_view password);

// The settings [DATABASE] ENCRYPT and CA FILE, as the file holds them.
struct ConnectionSecurity {
  std::string encrypt = "prefer";  // no, prefer, require or verify, any letter case
  std::string caFile;              // verify only; "" for the system's trusted CAs
};

// Encryption settings that cannot be honoured: an unknown ENCRYPT value, or one that the
// database type's driver cannot be told through the connection string.
class ConnectionSettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system's bundle of trusted CA certificates (Debian's ca-certificates).
inline constexpr const char* kSystemCaFile = "/etc/ssl/certs/ca-certificates.crt";

// The attributes that follow the connection string and set its encryption:
//   POSTGRESQL (psqlODBC): SSLmode=disable|prefer|require|verify-full; verify also names
//     the CA file for libpq (pqopt={sslrootcert=...}).
//   MSSQL (FreeTDS): Encryption=off|request|require; verify is refused (FreeTDS takes a
//     CA file only from freetds.conf).
//   ORACLE and other types: nothing for no and prefer; require and verify are refused
//     (the data source's own settings decide).
// Throws ConnectionSettingError.
std::string EncryptionAttributes(std::string_view type, const ConnectionSecurity& security);

}  // namespace ktx::db
