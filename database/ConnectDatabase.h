#pragma once

#include <string>

#include "database/Connection.h"
#include "database/ConnectionString.h"
#include "database/Warning.h"

namespace ktx::db {

constexpr int kLoginTimeoutSeconds = 10;

enum ConnectStatus : int { kConnected = 0, kConnectFailed = 2 };

// Opens the connection for the five database settings, encrypted as `security` says.
// Returns kConnected when it is open; kConnectFailed when the open failed or the
// encryption setting cannot be honoured, after showing the reason in the
// "Database Connection Error" warning.
ConnectStatus ConnectDatabase(Connection& connection, const std::string& type, const std::string& server,
                    const std::string& database, const std::string& userId, const std::string& password,
                    const WarningFn& showWarning, const ConnectionSecurity& security = {});

// Closes the connection when it is open.
void CloseDatabase(Connection& connection) noexcept;

}  // namespace ktx::db
