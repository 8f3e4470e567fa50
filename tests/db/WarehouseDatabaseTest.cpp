// The warehouse test database as the program meets it: over ODBC, through the
// PostgreSQL Unicode driver, as the application's login role.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TestDatabase.h"

namespace ktx::test {
namespace {

using Value = std::optional<std::string>;  // nullopt is SQL NULL
using Row = std::vector<Value>;

// SQLFreeHandle needs the handle's type, so the deleter carries the type it was allocated with.
struct HandleFree {
  SQLSMALLINT type;
  void operator()(SQLHANDLE handle) const { SQLFreeHandle(type, handle); }
};
using Handle = std::unique_ptr<void, HandleFree>;

// Throws on failure, so a Handle never holds SQL_NULL_HANDLE, and the handle is freed when the
// Handle is destroyed.
Handle Allocate(SQLSMALLINT type, SQLHANDLE parent) {
  SQLHANDLE handle = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle))) throw std::runtime_error("SQLAllocHandle failed");
  return Handle(handle, HandleFree{type});
}

// Reads the diagnostic records from number 1 until SQLGetDiagRec stops succeeding, each as "STATE:
// message" on its own line. The 6-byte state holds the five-character SQLSTATE and its terminator.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string text;
  SQLCHAR state[6];
  SQLCHAR message[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT i = 1;
       SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length)); ++i) {
    text += std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(message) + "\n";
  }
  return text;
}

// Any failing return becomes a runtime_error naming the step and carrying the driver's
// diagnostics. SQL_SUCCESS_WITH_INFO counts as success.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
  if (!SQL_SUCCEEDED(rc)) throw std::runtime_error(what + " failed: " + Diagnostics(type, handle));
}

// Every row of the statement's result set, each column read as text.
std::vector<Row> FetchAll(SQLHSTMT stmt) {
  SQLSMALLINT columns = 0;
  Check(SQLNumResultCols(stmt, &columns), SQL_HANDLE_STMT, stmt, "SQLNumResultCols");
  std::vector<Row> rows;
  SQLRETURN rc;
  // SQL_NO_DATA ends the loop; any other failing fetch throws.
  while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
    Check(rc, SQL_HANDLE_STMT, stmt, "SQLFetch");
    Row& row = rows.emplace_back();
    // Columns are read in order from 1, each once into a fresh buffer. An indicator of
    // SQL_NULL_DATA makes the value nullopt.
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      char buffer[4096];
      SQLLEN indicator = 0;
      Check(SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_HANDLE_STMT, stmt, "SQLGetData");
      row.push_back(indicator == SQL_NULL_DATA ? Value{} : Value{buffer});
    }
  }
  return rows;
}

class Odbc {
 public:
  // The environment is allocated first and ODBC 3 selected before the connection handle exists.
  // The connection string is copied because SQLDriverConnect takes a non-const pointer.
  explicit Odbc(const std::string& connectionString) : env_(Allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE)) {
    SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    dbc_ = Allocate(SQL_HANDLE_DBC, env_.get());
    std::string in = connectionString;
    Check(SQLDriverConnect(dbc_.get(), nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc_.get(), "SQLDriverConnect");
  }
  // Disconnects before the members go. dbc_ is declared after env_, so the connection handle is
  // freed before the environment.
  ~Odbc() { SQLDisconnect(dbc_.get()); }

  // Runs a call with text parameters (nullopt binds NULL), as the program
  // binds its values, and returns the rows it answers.
  std::vector<Row> Call(const std::string& sql, std::vector<Value> params) {
    // Each call gets its own statement handle, freed on return after the rows are fetched.
    Handle stmt = Allocate(SQL_HANDLE_STMT, dbc_.get());
    std::vector<SQLLEN> indicators(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      // SQL_NTS tells the driver the text ends at its terminator; SQL_NULL_DATA binds NULL with no
      // data pointer.
      indicators[i] = params[i] ? SQL_NTS : SQL_NULL_DATA;
      char* data = params[i] ? params[i]->data() : nullptr;
      // The column size is the text's length but at least 1, so an empty string still binds with
      // size 1 instead of 0.
      const SQLULEN size = params[i] ? std::max<SQLULEN>(params[i]->size(), 1) : 1;
      Check(SQLBindParameter(stmt.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                             size, 0, data, 0, &indicators[i]),
            SQL_HANDLE_STMT, stmt.get(), "SQLBindParameter");
    }
    Check(SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
          SQL_HANDLE_STMT, stmt.get(), sql);
    return FetchAll(stmt.get());
  }

  // The procedure's parameters and result columns as the driver describes
  // them: name and COLUMN_TYPE, in the driver's order.
  std::vector<std::pair<std::string, int>> ProcedureColumns(const std::string& procedure) {
    Handle stmt = Allocate(SQL_HANDLE_STMT, dbc_.get());
    std::string name = procedure;
    Check(SQLProcedureColumns(stmt.get(), nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(name.data()), SQL_NTS,
                              nullptr, 0),
          SQL_HANDLE_STMT, stmt.get(), "SQLProcedureColumns");
    std::vector<std::pair<std::string, int>> columns;
    // In SQLProcedureColumns' answer, index 3 is COLUMN_NAME and index 4 is COLUMN_TYPE. Catalog
    // and schema were passed as null, so any are matched.
    for (const Row& row : FetchAll(stmt.get())) columns.emplace_back(row.at(3).value_or(""), std::stoi(*row.at(4)));
    return columns;
  }

 private:
  Handle env_;
  Handle dbc_;
};

class WarehouseDatabaseTest : public ::testing::Test {
 protected:
  // A missing database stops the test at once. Otherwise the data is reset to the fixtures and a
  // fresh ODBC connection is opened into the optional.
  void SetUp() override {
    ASSERT_TRUE(db_.Available()) << db_.WhyUnavailable();
    db_.ResetData();
    odbc_.emplace(db_.OdbcConnectionString());
  }

  int SignInStatus(const std::string& user, const std::string& password) {
    const auto rows = odbc_->Call("{call rf_check_user_password(?, ?)}", {user, password});
    // The sign-in function must answer exactly one row with one non-NULL column. Anything else
    // records a failure and returns -1, which no case counts as acceptance.
    if (rows.size() != 1 || rows[0].size() != 1 || !rows[0][0]) {
      ADD_FAILURE() << "sign-in for " << user << " did not answer one status";
      return -1;
    }
    return std::stoi(*rows[0][0]);
  }

  std::vector<std::string> Rights(const std::string& user) {
    std::vector<std::string> rights;
    // value() throws if a right comes back NULL, which fails the test.
    for (const Row& row : odbc_->Call("{call get_user_access(?)}", {user})) rights.push_back(row.at(0).value());
    return rights;
  }

  TestDatabase db_;
  std::optional<Odbc> odbc_;
};

TEST_F(WarehouseDatabaseTest, SignInAcceptsOnlyTheExactPassword) {
  struct Case {
    const char* user;
    const char* password;
    bool accepted;
  };
  // Besides the exact password, the cases refuse a trailing space, other letter case in user or
  // password, a doubled quote or backslash, and a slash or space in the backslash's place.
  const Case cases[] = {
      {"OPERATOR", "SECRET", true},     {"OPERATOR", "SECRET ", false},
      {"OPERATOR", "secret", false},    {"OPERATOR", "", false},
      {"NOBODY", "SECRET", false},      {"operator", "SECRET", false},
      {"O'NEIL", "PA'SS\\WORD", true},  {"O'NEIL", "PA''SS\\WORD", false},
      {"O'NEIL", "PA'SS/WORD", false},  {"O'NEIL", "PA'SS\\\\WORD", false},
      {"O'NEIL", "PA SS\\WORD", false}, {"ONEIL", "PA'SS\\WORD", false},
      {"VORUVIV3", "RQTN4157", true},   {"VIEWER", "SECRET", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.user << " / " << c.password);
    const int status = SignInStatus(c.user, c.password);
    EXPECT_EQ(status == 0, c.accepted) << c.user << " / " << c.password << " answered " << status;
  }
}

TEST_F(WarehouseDatabaseTest, ImportRightIsListedExactlyForWhoHoldsIt) {
  const auto operatorRights = Rights("OPERATOR");
  // The right must be matched exactly and must not come first in OPERATOR's list, so reading only
  // the first row would miss it.
  const auto import = std::ranges::find(operatorRights, "mnuImport");
  ASSERT_NE(import, operatorRights.end());
  EXPECT_NE(import, operatorRights.begin()) << "mnuImport should not be the first right";

  EXPECT_EQ(Rights("SHOUTER"), std::vector<std::string>{"MNUIMPORT"});
  EXPECT_EQ(Rights("O'NEIL"), std::vector<std::string>{"mnuImport"});
  const auto viewerRights = Rights("VIEWER");
  EXPECT_FALSE(viewerRights.empty());
  EXPECT_EQ(std::ranges::count(viewerRights, "mnuImport"), 0);
  EXPECT_TRUE(Rights("NOBODY").empty());
}

TEST_F(WarehouseDatabaseTest, UploadProceduresDescribeTheirParametersInOrder) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"KI_UPLOAD_CLIENT", {"client_code", "client_name", "credit_limit", "open_date", "maker"}},
      {"KI_UPLOAD_CUSTOMER", {"customer_code", "customer_name", "client_code", "phone", "birth_date", "maker"}},
      {"KI_UPLOAD_PRODUCT", {"product_code", "description", "unit_price", "pack_size", "maker"}},
      {"KI_UPLOAD_STOCK", {"warehouse", "product_code", "qty", "count_date", "maker"}},
      {"KI_UPLOAD_ECHO", {"code", "name", "qty", "day", "maker"}},
  };
  for (const auto& [procedure, inputs] : cases) {
    SCOPED_TRACE(procedure);
    std::vector<std::pair<std::string, int>> expected;
    // The expected form is every input parameter in declared order, followed by the result columns
    // sqlstatus and sqlmsg.
    for (const auto& name : inputs) expected.emplace_back(name, SQL_PARAM_INPUT);
    expected.emplace_back("sqlstatus", SQL_RESULT_COL);
    expected.emplace_back("sqlmsg", SQL_RESULT_COL);
    EXPECT_EQ(odbc_->ProcedureColumns(procedure), expected);
  }
}

TEST_F(WarehouseDatabaseTest, UploadProceduresValidateAndStoreRows) {
  struct Case {
    const char* call;
    std::vector<Value> params;
    const char* status;
    const char* message;
  };
  // A default Value is nullopt and so binds NULL.
  const Value none;
  // The cases run in order and depend on one another. C1 is inserted, then updated; U1 needs
  // client C1, and the stock rows need P1 inserted just before.
  const Case cases[] = {
      {"KI_UPLOAD_CLIENT(?,?,?,?,?)", {"C1", "Harbour", "100.50", "2007-11-06", "OPERATOR"}, "0", "Inserted"},
      {"KI_UPLOAD_CLIENT(?,?,?,?,?)", {"C1", "Harbour Ltd", none, none, "OPERATOR"}, "0", "Updated"},
      {"KI_UPLOAD_CLIENT(?,?,?,?,?)", {"", "Nameless", none, none, "OPERATOR"}, "1", "Missing client code"},
      {"KI_UPLOAD_CLIENT(?,?,?,?,?)", {"C2", "Broke", "-1", none, "OPERATOR"}, "2", "Credit limit cannot be negative"},
      {"KI_UPLOAD_CUSTOMER(?,?,?,?,?,?)", {"U1", "Ann", "C9", none, none, "OPERATOR"}, "3", "No such client"},
      {"KI_UPLOAD_CUSTOMER(?,?,?,?,?,?)", {"U1", "Ann", "C1", "555", "1980-02-29", "OPERATOR"}, "0", "Inserted"},
      {"KI_UPLOAD_PRODUCT(?,?,?,?,?)", {"P1", "Salt", "0.85", "0", "OPERATOR"}, "2", "Pack size must be at least 1"},
      {"KI_UPLOAD_PRODUCT(?,?,?,?,?)", {"P1", "Salt", "0.85", "24", "OPERATOR"}, "0", "Inserted"},
      {"KI_UPLOAD_STOCK(?,?,?,?,?)", {"W1", "P9", "5", none, "OPERATOR"}, "3", "No such product"},
      {"KI_UPLOAD_STOCK(?,?,?,?,?)", {"W1", "P1", "-5", none, "OPERATOR"}, "2", "Quantity cannot be negative"},
      {"KI_UPLOAD_STOCK(?,?,?,?,?)", {"W1", "P1", "5.5", "2007-11-06", "OPERATOR"}, "0", "Inserted"},
      {"KI_UPLOAD_STOCK(?,?,?,?,?)", {"W1", "P1", "6", "2007-11-07", "OPERATOR"}, "0", "Updated"},
      {"KI_UPLOAD_REFUSE(?,?)", {"C1", "OPERATOR"}, "7", "No such client"},
  };
  for (const auto& c : cases) {
    // Wrapping the right side in a std::string makes the + valid even though c.call is a plain
    // char pointer.
    SCOPED_TRACE(c.call + (" with " + c.params[0].value_or("NULL")));
    const std::vector<Row> expected{{c.status, c.message}};
    EXPECT_EQ(odbc_->Call(std::string("{call ") + c.call + "}", c.params), expected);
  }
  // The update with NULL credit_limit stored NULL over the inserted value, and qty reads back with
  // three decimals.
  EXPECT_EQ(db_.Psql("SELECT client_name, credit_limit IS NULL, maker FROM clients"), "Harbour Ltd|t|OPERATOR");
  EXPECT_EQ(db_.Psql("SELECT qty, count_date FROM stock"), "6.000|2007-11-07");
}

TEST_F(WarehouseDatabaseTest, EchoRecordsArgumentsExactly) {
  const std::vector<Value> calls[] = {
      {"", std::nullopt, "1.50", "2008-02-29", "OPERATOR"},
      {std::nullopt, "", std::nullopt, std::nullopt, std::nullopt},
      {"Łódź ☃", "a|b", "-0.001", "1899-12-31", "O'NEIL"},
  };
  for (const auto& params : calls) {
    // Subtracting addresses in the array gives the call's index for the trace.
    SCOPED_TRACE(::testing::Message() << "call " << &params - &calls[0]);
    EXPECT_EQ(odbc_->Call("{call KI_UPLOAD_ECHO(?,?,?,?,?)}", params), (std::vector<Row>{{"0", "Inserted"}}));
  }
  // coalesce turns NULL into "<null>" so that it differs from an empty string in the "|"-separated
  // output. The "|" inside the third call's name shows as an extra separator.
  EXPECT_EQ(db_.Psql("SELECT call_no, coalesce(code, '<null>'), coalesce(name, '<null>'), "
                     "coalesce(qty::text, '<null>'), coalesce(day::text, '<null>'), coalesce(maker, '<null>') "
                     "FROM echo_calls ORDER BY call_no"),
            "1||<null>|1.50|2008-02-29|OPERATOR\n"
            "2|<null>||<null>|<null>|<null>\n"
            "3|Łódź ☃|a|b|-0.001|1899-12-31|O'NEIL");
}

TEST_F(WarehouseDatabaseTest, FixturesCanBeReloaded) {
  // Reloading the fixtures leaves echo_calls with one row, and sign-in still answers 0. Psql
  // throws runtime_error on an SQL error.
  odbc_->Call("{call KI_UPLOAD_ECHO(?,?,?,?,?)}", {"kept", "", "1", "2001-01-01", "OPERATOR"});
  db_.ReloadFixtures();
  EXPECT_EQ(db_.Psql("SELECT count(*) FROM echo_calls"), "1");
  EXPECT_EQ(SignInStatus("OPERATOR", "SECRET"), 0);
  EXPECT_THROW(db_.Psql("SELECT no_such_column FROM echo_calls"), std::runtime_error);
}

TEST_F(WarehouseDatabaseTest, AppConnectionsCanBeCutOff) {
  // The fixture's connection is the only application connection, so one is cut off. The next call
  // fails with the server's termination message, and nothing reaches echo_calls.
  EXPECT_EQ(db_.TerminateAppConnections(), 1);
  try {
    odbc_->Call("{call KI_UPLOAD_ECHO(?,?,?,?,?)}", {"lost", "", "1", "2001-01-01", "OPERATOR"});
    ADD_FAILURE() << "a call on a terminated connection succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("terminat"), std::string::npos) << e.what();
  }
  EXPECT_EQ(db_.Psql("SELECT count(*) FROM echo_calls"), "0");
}

}  // namespace
}  // namespace ktx::test
