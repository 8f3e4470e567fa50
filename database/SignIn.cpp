#include "database/SignIn.h"

#include <cmath>

#include "database/DatabaseError.h"
#include "database/Recordset.h"
#include "database/SqlText.h"
#include "text/TextNumber.h"

namespace ktx::db {

namespace {

// The text sent to SQL Server, exactly as the procedures have always been called there;
// other servers get the ODBC call escape with bound values.
Recordset CallSignInProcedure(const Connection& connection, const std::string& userId, const std::string& password) {
  if (connection.IsSqlServer())
    return OpenRecordset(connection, "rf_check_user_password " + SqlLiteral(userId, "C") + "," +
                                         SqlLiteral(password, "C"));
  return OpenRecordset(connection, "{call rf_check_user_password(?, ?)}", {userId, password});
}

Recordset CallAccessProcedure(const Connection& connection, const std::string& userId) {
  if (connection.IsSqlServer()) return OpenRecordset(connection, "get_user_access " + SqlLiteral(userId, "C"));
  return OpenRecordset(connection, "{call get_user_access(?)}", {userId});
}

}  // namespace

std::optional<int> ParseStatus(const std::string& text) {
  const auto value = text::ParseNumber(text);
  if (!value) return std::nullopt;
  const double rounded = std::nearbyint(*value);  // the default rounding mode: half to even
  if (rounded < -32768 || rounded > 32767) return std::nullopt;
  return static_cast<int>(rounded);
}

int CheckSignIn(const Connection& connection, const std::string& userId, const std::string& password,
                const WarningFn& showWarning) {
  if (userId.empty()) return -1;
  try {
    Recordset answer = CallSignInProcedure(connection, userId, password);
    if (!answer.HasColumn("sqlstatus") || answer.Eof()) {
      showWarning("The sign-in procedure rf_check_user_password returned no status.", "Login");
      return -1;
    }
    const auto& value = answer.Field("sqlstatus");
    const auto status = ParseStatus(value.value_or(""));
    if (!status) {
      showWarning("The sign-in procedure rf_check_user_password returned the status '" + value.value_or("") +
                      "', which is not a number.",
                  "Login");
      return -1;
    }
    return *status;
  } catch (const DatabaseError& e) {
    showWarning(e.NumberedDescription(), "Login");
    return -1;
  }
}

bool CheckImportRight(const Connection& connection, const std::string& userId, const WarningFn& showWarning) {
  try {
    Recordset rights = CallAccessProcedure(connection, userId);
    if (!rights.HasColumn("menu_name")) {
      showWarning("The access procedure get_user_access returned no list of rights.", "Login Permissions");
      return false;
    }
    for (; !rights.Eof(); rights.MoveNext())
      if (rights.Field("menu_name").value_or("") == "mnuImport") return true;
    return false;
  } catch (const DatabaseError& e) {
    showWarning(e.NumberedDescription(), "Login Permissions");
    return false;
  }
}

}  // namespace ktx::db
