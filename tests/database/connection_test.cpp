// The connection owns each ODBC handle from the moment it is allocated, whichever step
// after it fails. No server needed: the failures come before one is reached.

#include <gtest/gtest.h>

#include "database/Connection.h"
#include "database/DatabaseError.h"
#include "database/OdbcHandles.h"

namespace ktx::db {
namespace {

// Makes selecting the ODBC version fail for as long as it lives.
struct FailingVersionSelection {
  FailingVersionSelection() {
    setEnvAttr = [](SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) -> SQLRETURN { return SQL_ERROR; };
  }
  ~FailingVersionSelection() { setEnvAttr = SQLSetEnvAttr; }
};

TEST(Connection, FreesItsEnvironmentWhenTheOdbcVersionCannotBeSelected) {
  const std::size_t before = LiveOdbcHandles();
  {
    FailingVersionSelection failing;
    try {
      Connection connection;
      FAIL() << "the constructor did not report the failure";
    } catch (const DatabaseError& e) {
      EXPECT_STREQ(e.what(), "Cannot select ODBC 3");
    }
  }
  EXPECT_EQ(LiveOdbcHandles(), before);
}

TEST(Connection, FreesItsConnectionHandleWhenTheOpenFails) {
  const std::size_t before = LiveOdbcHandles();
  {
    Connection connection;
    EXPECT_EQ(LiveOdbcHandles(), before + 1);  // the environment
    EXPECT_THROW(connection.Open("Driver={No Such Driver};Server=nowhere;", 1), DatabaseError);
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_EQ(LiveOdbcHandles(), before + 1);
  }
  EXPECT_EQ(LiveOdbcHandles(), before);
}

}  // namespace
}  // namespace ktx::db
