// The database layer against the real test database: connection, sign-in, import right,
// result sets and the upload procedure's parameter list.

#include <gtest/gtest.h>

#include "database/ConnectDatabase.h"
#include "database/DatabaseError.h"
#include "database/Recordset.h"
#include "database/SignIn.h"
#include "database/OdbcHandles.h"
#include "database/UploadCommand.h"
#include "support/TestDatabase.h"

namespace ktx::db {
namespace {

// One call of the warning callback, kept so that tests can check its text and its title.
struct Warning {
  std::string message, title;
};

class DatabaseTest : public ::testing::Test {
 protected:
  // Before every test this connects with the correct password and prints the last warning if that
  // fails. The connect's warnings are then cleared, so each test counts only its own.
  void SetUp() override {
    ASSERT_TRUE(database.Available()) << database.WhyUnavailable();
    ASSERT_EQ(Connect(database.Password()), 0) << (warnings.empty() ? "" : warnings.back().message);
    warnings.clear();
  }
  // An empty server means the test database's "host,port", which the PostgreSQL connection string
  // splits into Server and Port. The return value is ConnectDatabase's status: 0 when open, 2 for
  // a refused password.
  int Connect(const std::string& password, const std::string& server = "") {
    return ConnectDatabase(connection, "POSTGRESQL",
                           server.empty() ? database.Host() + "," + database.Port() : server,
                           database.Database(), database.User(), password, record);
  }

  test::TestDatabase database;
  Connection connection;
  std::vector<Warning> warnings;
  // Warnings are only recorded, never shown, so a test can assert that none appeared as well as
  // which did.
  WarningFn record = [this](const std::string& m, const std::string& t) { warnings.push_back({m, t}); };
};

TEST_F(DatabaseTest, ConnectionFailuresAreShownWithTheDriversWords) {
  // The application role's password holds ";", "{" and "}": opening at all proves the quoting.
  EXPECT_TRUE(connection.IsOpen());
  EXPECT_EQ(connection.DbmsName(), "PostgreSQL");

  // A wrong password gives status 2 and exactly one warning. Its text starts with the server and
  // "Error # " and carries the driver's own words, which here mention the password.
  EXPECT_EQ(Connect(database.Password() + "x"), 2);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].title, "Database Connection Error");
  EXPECT_EQ(warnings[0].message.rfind("Cannot connect to " + database.Host() + "," + database.Port() +
                                          " database server.\r\n\r\nError # ",
                                      0),
            0u)
      << warnings[0].message;
  EXPECT_NE(warnings[0].message.find("password"), std::string::npos) << warnings[0].message;
  EXPECT_FALSE(connection.IsOpen());
  CloseDatabase(connection);  // closing a closed connection does nothing
}

TEST_F(DatabaseTest, SignInAcceptsOnlyStatusZero) {
  struct Case {
    const char* user;
    const char* password;
    bool accepted;
  } cases[] = {
      {"OPERATOR", "SECRET", true},
      {"OPERATOR", "secret", false},
      {"OPERATOR", "", false},
      {"NOBODY", "SECRET", false},
      {"O'NEIL", "PA'SS\\WORD", true},
      {"O'NEIL", "PA'SS\\WORDX", false},
      {"O'NEIL", "PA''SS\\WORD", false},
      {"OPERATOR' --", "SECRET", false},
      {"OPERATOR", "' OR '1'='1", false},
      {"ÖPERATÖR", "SECRET", false},
  };
  // Only status 0 counts as acceptance. The password's letter case matters, quotes and backslashes
  // pass through unchanged, and texts shaped to end or widen the query are refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.user << " / " << c.password);
    EXPECT_EQ(CheckSignIn(connection, c.user, c.password, record) == 0, c.accepted);
  }
  // An empty user answers -1 instead of a refusal status, yet still raises no warning.
  EXPECT_EQ(CheckSignIn(connection, "", "SECRET", record), -1);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(DatabaseTest, ImportRightIsMnuImportExactly) {
  // Only the exact right "mnuImport" counts. SHOUTER holds it solely as "MNUIMPORT", as the
  // warehouse test lists, and is refused.
  EXPECT_TRUE(CheckImportRight(connection, "OPERATOR", record));
  EXPECT_TRUE(CheckImportRight(connection, "O'NEIL", record));
  EXPECT_FALSE(CheckImportRight(connection, "VIEWER", record));
  EXPECT_FALSE(CheckImportRight(connection, "SHOUTER", record));  // MNUIMPORT only
  EXPECT_FALSE(CheckImportRight(connection, "NOBODY", record));   // no rights at all
  EXPECT_TRUE(warnings.empty());
}

// Replaces a function of the database for one test and puts the original back.
class ReplacedFunction {
 public:
  // The function's definition is saved through pg_get_functiondef before it is dropped and the
  // replacement is created, so the destructor can restore it.
  ReplacedFunction(const test::TestDatabase& database, const std::string& signature, const std::string& replacement)
      : database_(database), signature_(signature) {
    original_ = database.Psql("SELECT pg_get_functiondef('" + signature + "'::regprocedure)");
    database.Psql("DROP FUNCTION " + signature + "; " + replacement);
  }
  // Restoring in the destructor brings the original back even when an assertion ends the test
  // early. Any exception is swallowed because a destructor must not throw.
  ~ReplacedFunction() {
    try {
      database_.Psql("DROP FUNCTION " + signature_ + "; " + original_ + ";");
    } catch (...) {
    }
  }

 private:
  const test::TestDatabase& database_;
  std::string signature_, original_;
};

TEST_F(DatabaseTest, BrokenAnswersAreRejectionsWithAWarning) {
  {
    // This sign-in function answers the text 'yes' instead of a number. CheckSignIn gives -1 and
    // warns with that answer quoted.
    ReplacedFunction signIn(database, "rf_check_user_password(text, text)",
                            "CREATE FUNCTION rf_check_user_password(p_user_id text, p_password text) "
                            "RETURNS TABLE(sqlstatus text) LANGUAGE sql AS $$ SELECT 'yes'::text $$; "
                            "GRANT EXECUTE ON FUNCTION rf_check_user_password(text, text) TO PUBLIC;");
    // This access function fails with a division by zero when called. CheckImportRight turns the
    // error into false and a "Login Permissions" warning carrying the database's words.
    ReplacedFunction access(database, "get_user_access(text)",
                            "CREATE FUNCTION get_user_access(p_user_id text) RETURNS TABLE(menu_name text) "
                            "LANGUAGE sql AS $$ SELECT (1/length(p_user_id) - 1/length(p_user_id) + 1/0)::text $$; "
                            "GRANT EXECUTE ON FUNCTION get_user_access(text) TO PUBLIC;");
    EXPECT_EQ(CheckSignIn(connection, "OPERATOR", "SECRET", record), -1);
    EXPECT_FALSE(CheckImportRight(connection, "OPERATOR", record));
  }
  // Both functions are restored on leaving the block, so sign-in works again. The two warnings
  // counted are the ones raised inside the block.
  EXPECT_EQ(CheckSignIn(connection, "OPERATOR", "SECRET", record), 0);  // the originals are back
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].title, "Login");
  EXPECT_NE(warnings[0].message.find("'yes'"), std::string::npos);
  EXPECT_EQ(warnings[1].title, "Login Permissions");
  EXPECT_NE(warnings[1].message.find("division by zero"), std::string::npos) << warnings[1].message;
}

TEST_F(DatabaseTest, OpenRecordsetKeepsTheLastResultSet) {
  // The text holds two statements and OpenRecordset keeps only the last answer. Field names match
  // whatever their letter case, and NULL reads as nullopt.
  Recordset last = OpenRecordset(connection, "SELECT 5 AS sqlstatus; SELECT 0 AS sqlstatus, NULL AS other");
  ASSERT_FALSE(last.Eof());
  EXPECT_EQ(last.Field("SQLSTATUS"), "0");
  EXPECT_EQ(last.Field("other"), std::nullopt);
  last.MoveNext();
  EXPECT_TRUE(last.Eof());
  // An SQL error surfaces as DatabaseError, not as an empty recordset.
  EXPECT_THROW(OpenRecordset(connection, "SELECT * FROM no_such_table"), DatabaseError);
}

// Two answers of the same width, their columns in different orders (as the branches of a
// SQL Server procedure may answer): each is read by its own names.
TEST_F(DatabaseTest, EachAnswerIsReadByItsOwnColumnNames) {
  Statement statement(connection);
  const char* sql =
      "SELECT 0 AS sqlstatus, 'Inserted' AS sqlmsg; SELECT 'Missing name' AS sqlmsg, 1 AS sqlstatus; "
      "SELECT 2 AS sqlstatus, 'Again' AS sqlmsg";
  // The batch runs on a bare Statement so that the test itself steps through the three answers.
  statement.Check(SQLExecDirect(statement.Handle(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS),
                  "run");
  const std::pair<const char*, const char*> expected[] = {{"0", "Inserted"}, {"1", "Missing name"}, {"2", "Again"}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      // The first answer is current right after execution; each later one needs SQLMoreResults
      // first.
      ASSERT_EQ(SQLMoreResults(statement.Handle()), SQL_SUCCESS);
    }
    // Columns are looked up by the names that this answer declares. The second answer, whose
    // columns are swapped, therefore still gives 1 for sqlstatus.
    const Recordset answer = ReadResultSet(statement, 1);
    EXPECT_EQ(answer.Field("sqlstatus"), expected[i].first);
    EXPECT_EQ(answer.Field("sqlmsg"), expected[i].second);
  }
}

TEST_F(DatabaseTest, UploadParametersFromPostgreSql) {
  UploadCommand command;
  // Prepare reads the driver's description and normalises it, so @RETURN_VALUE sits at index 0 and
  // index 4 is day, a date.
  command.Prepare(connection, "KI_UPLOAD_ECHO");
  std::vector<std::string> names;
  for (const auto& p : command.Parameters()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"@RETURN_VALUE", "@code", "@name", "@qty", "@day", "@maker"}));
  EXPECT_EQ(command.Parameters()[0].direction, kReturnValue);
  EXPECT_EQ(command.Parameters()[4].sqlType, SQL_TYPE_DATE);

  // A procedure without inputs, or one that does not exist, leaves fewer than two parameters.
  command.Prepare(connection, "KI_UPLOAD_NOPARAMS");
  EXPECT_LT(command.Parameters().size(), 2u);
  command.Prepare(connection, "NO_SUCH_PROCEDURE");
  EXPECT_LT(command.Parameters().size(), 2u);
  // "_" is no wildcard: a name that matches another procedure only by pattern finds nothing.
  command.Prepare(connection, "KI_UPLOAD_ECH_");
  EXPECT_TRUE(command.Parameters().empty());
}

TEST_F(DatabaseTest, UploadCallSendsTypedValuesAndNulls) {
  // Emptying echo_calls first lets the final query see only this test's calls.
  database.ResetData();
  UploadCommand command;
  command.Prepare(connection, "KI_UPLOAD_ECHO");
  auto& p = command.Parameters();
  // Each value's alternative chooses its binding: a string is text, monostate is NULL, a double is
  // a number and Date is a date. An empty string stays empty, as maker = '' shows at the end.
  p[1].value = std::string("Ç'1");
  p[2].value = std::monostate{};
  p[3].value = 12.5;
  p[4].value = Date{2007, 11, 6};
  p[5].value = std::string("");
  Recordset answer = command.Execute();
  EXPECT_EQ(answer.Field("sqlstatus"), "0");
  EXPECT_EQ(answer.Field("sqlmsg"), "Inserted");
  // The same prepared call again, with other values.
  p[1].value = std::string("X");
  // The database refuses the text "abc" for qty, and Execute throws. That call stores nothing,
  // since only two rows are found at the end.
  p[3].value = std::string("abc");  // the database refuses text for a number
  EXPECT_THROW(command.Execute(), DatabaseError);
  p[3].value = std::monostate{};
  EXPECT_EQ(command.Execute().Field("sqlstatus"), "0");
  // The rows hold the first and third calls. Values not set again carry over, so the third row
  // keeps the first call's date and the empty maker.
  EXPECT_EQ(database.Psql("SELECT code, name IS NULL, qty, day, maker = '' FROM echo_calls ORDER BY call_no"),
            "Ç'1|t|12.5|2007-11-06|t\nX|t||2007-11-06|t");
}

TEST_F(DatabaseTest, ACommandOutlivingItsConnectionIsHarmless) {
  // The command lives on the heap so that it can be destroyed after its connection has been
  // closed.
  auto command = std::make_unique<UploadCommand>();
  command->Prepare(connection, "KI_UPLOAD_NOOP");
  command->Parameters()[1].value = std::string("A");
  EXPECT_EQ(command->Execute().Field("sqlstatus"), "0");
  CloseDatabase(connection);  // frees the prepared statement with the connection
  // Once the connection is closed, Execute reports DatabaseError instead of running the freed
  // statement.
  EXPECT_THROW(command->Execute(), DatabaseError);
  command.reset();  // and destroying the command afterwards must not free it again
}

}  // namespace
}  // namespace ktx::db
