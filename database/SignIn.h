#pragma once
// The operator's sign-in and import right, judged by the database's own procedures.

#include <optional>
#include <string>

#include "database/Connection.h"
#include "database/Warning.h"

namespace ktx::db {

// The sign-in status: 0 accepted, anything else rejected. An empty user ID is -1
// without asking the database. A database error or an answer without a usable status
// is shown as a "Login" warning and gives -1.
int CheckSignIn(const Connection& connection, const std::string& userId, const std::string& password,
                const WarningFn& showWarning);

// True when the operator's rights include "mnuImport" (exact letter case). An empty
// list grants nothing. A database error or an answer without a list of rights is shown
// as a "Login Permissions" warning and gives false.
bool CheckImportRight(const Connection& connection, const std::string& userId, const WarningFn& showWarning);

// A status text read as a 16-bit integer the way the sign-in reads it: optional blanks,
// a decimal number, rounded half to even. Empty when it is no number or out of range.
std::optional<int> ParseStatus(const std::string& text);

}  // namespace ktx::db
