// The upload procedure's parameter list takes one form whatever the driver reports.

#include <gtest/gtest.h>

#include "database/OdbcHandles.h"
#include "database/UploadCommand.h"

namespace ktx::db {
namespace {

// Keeps only the names, so a whole list can be compared in one EXPECT_EQ.
std::vector<std::string> Names(const std::vector<Parameter>& list) {
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(p.name);
  return names;
}

TEST(ParameterList, SqlServerFormIsKept) {
  // As FreeTDS reports a procedure (sp_sproc_columns): the return value first, "@" names.
  const std::vector<ProcedureColumn> reported = {
      {"@RETURN_VALUE", SQL_RETURN_VALUE, SQL_INTEGER, 10, 0},
      {"@client_code", SQL_PARAM_INPUT, SQL_VARCHAR, 10, 0},
      {"@total", SQL_PARAM_INPUT_OUTPUT, SQL_NUMERIC, 12, 2},
      {"@note", SQL_PARAM_OUTPUT, SQL_VARCHAR, 50, 0},
      {"@maker", SQL_PARAM_INPUT, SQL_VARCHAR, 16, 0},
  };
  // This form already starts with the return value and uses "@" names, so all five entries stay in
  // order. Each SQL_PARAM_* kind maps to a direction, and the type and decimal digits are kept as
  // reported.
  const auto list = NormaliseParameterList(reported);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"@RETURN_VALUE", "@client_code", "@total", "@note", "@maker"}));
  EXPECT_EQ(list[0].direction, kReturnValue);
  EXPECT_TRUE(list[0].reportedByServer);
  EXPECT_EQ(list[1].direction, kInput);
  EXPECT_EQ(list[2].direction, kInputOutput);
  EXPECT_EQ(list[3].direction, kOutput);
  EXPECT_EQ(list[2].sqlType, SQL_NUMERIC);
  EXPECT_EQ(list[2].decimalDigits, 2);
}

TEST(ParameterList, PostgreSqlFormGetsAReturnValueAndAtNames) {
  // As psqlODBC reports a function returning a table: plain names, result columns, no return value.
  const std::vector<ProcedureColumn> reported = {
      {"client_code", SQL_PARAM_INPUT, SQL_VARCHAR, 255, 0},
      {"open_date", SQL_PARAM_INPUT, SQL_TYPE_DATE, 10, 0},
      {"maker", SQL_PARAM_INPUT, SQL_VARCHAR, 255, 0},
      {"sqlstatus", SQL_RESULT_COL, SQL_INTEGER, 10, 0},
      {"sqlmsg", SQL_RESULT_COL, SQL_LONGVARCHAR, 8190, 0},
  };
  // Result columns are dropped, and an @RETURN_VALUE the driver never listed is put first with
  // reportedByServer false. Each remaining name gains "@", so three inputs give four entries.
  const auto list = NormaliseParameterList(reported);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"@RETURN_VALUE", "@client_code", "@open_date", "@maker"}));
  EXPECT_EQ(list[0].direction, kReturnValue);
  EXPECT_FALSE(list[0].reportedByServer);
  EXPECT_EQ(list[2].sqlType, SQL_TYPE_DATE);
}

// Whether the driver reports only result columns or nothing at all, the list holds just the added
// return value.
TEST(ParameterList, NoParametersLeavesOnlyTheReturnValue) {
  EXPECT_EQ(NormaliseParameterList({{"sqlstatus", SQL_RESULT_COL, SQL_INTEGER, 10, 0}}).size(), 1u);
  EXPECT_EQ(NormaliseParameterList({}).size(), 1u);
}

}  // namespace
}  // namespace ktx::db
