/*
 * Builds the connection string with its encryption attributes, opens it with the login time-out,
 * and turns a settings error or a driver error into the "Database Connection Error" warning and
 * kConnectFailed.
 */
#include "database/ConnectDatabase.h"

#include "database/ConnectionString.h"
#include "database/DatabaseError.h"

namespace ktx::db {

ConnectStatus ConnectDatabase(Connection& connection, const std::string& type, const std::string& server,
                    const std::string& database, const std::string& userId, const std::string& password,
                    const WarningFn& showWarning, const ConnectionSecurity& security) {
  const std::string failed = "Cannot connect to " + server + " database server.\r\n\r\n";
  // Closing first means a settings error, which throws before Open, still leaves the connection
  // closed.
  CloseDatabase(connection);
  try {
    const std::string connectionString =
        BuildConnectionString(type, server, database, userId, password) + EncryptionAttributes(type, security);
    connection.Open(connectionString, kLoginTimeoutSeconds);
    return kConnected;
  } catch (const ConnectionSettingError& e) {
    showWarning(failed + e.what(), "Database Connection Error");
    return kConnectFailed;
  } catch (const DatabaseError& e) {
    showWarning(failed + e.NumberedDescription(),
                "Database Connection Error");
    return kConnectFailed;
  }
}

void CloseDatabase(Connection& connection) noexcept {
  if (connection.IsOpen()) connection.Close();
}

}  // namespace ktx::db
