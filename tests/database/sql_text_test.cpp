// Texts the program builds for the database: connection strings and SQL literals.

#include <gtest/gtest.h>

#include "database/ConnectionString.h"
#include "database/SignIn.h"
#include "database/SqlText.h"

namespace ktx::db {
namespace {

// For MSSQL a "host,port" server splits into Server and Port, PostgreSQL adds keepalive settings,
// and ORACLE uses the server as a DSN. Types compare with letter case, so "mssql" and an empty
// type get neither driver nor server.
TEST(ConnectionString, EachDatabaseType) {
  struct Case {
    const char* type;
    const char* server;
    const char* expected;
  } cases[] = {
      {"MSSQL", "284.2.2.8",
       "Driver={SQL Server};Server=284.2.2.8;Database=morvanektx;UID=gpzvdgofabqd;PWD=velmoth4830;ClientCharset=UTF-8;"},
      {"MSSQL", "db1,1433",
       "Driver={SQL Server};Server=db1;Port=1433;Database=morvanektx;UID=gpzvdgofabqd;PWD=velmoth4830;"
       "ClientCharset=UTF-8;"},
      {"POSTGRESQL", "127.0.0.1,5433",
       "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5433;Database=morvanektx;UID=gpzvdgofabqd;PWD=velmoth4830;"
       "KeepaliveTime=30;KeepaliveInterval=10;"},
      {"ORACLE", "WAREHOUSE", "DSN=WAREHOUSE;UID=gpzvdgofabqd;PWD=velmoth4830;"},
      // Another type, or a known one in other letter case: no driver and no server.
      {"mssql", "284.2.2.8", "Database=morvanektx;UID=gpzvdgofabqd;PWD=velmoth4830;"},
      {"", "x", "Database=morvanektx;UID=gpzvdgofabqd;PWD=velmoth4830;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.server);
    EXPECT_EQ(BuildConnectionString(c.type, c.server, "morvanektx", "gpzvdgofabqd", "velmoth4830"), c.expected);
  }
}

// A value is braced only when it holds ";", a brace, or a space at either end, and each "}" inside
// is doubled. So "x}y" becomes "{x}}y}", while inner spaces and the empty value stay as they are.
TEST(ConnectionString, ValuesCannotAddAttributes) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"plain", "plain"},
      {"pa;ss", "{pa;ss}"},
      {"a;DSN=evil", "{a;DSN=evil}"},
      {"x}y", "{x}}y}"},
      {"{x", "{{x}"},
      {" lead", "{ lead}"},
      {"trail ", "{trail }"},
      {"in ner", "in ner"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OdbcValue(c.value), c.expected) << c.value;
  // A password carrying ";UID=sa" is braced, so it stays one PWD value and adds no second UID.
  EXPECT_EQ(BuildConnectionString("POSTGRESQL", "h", "d", "u", "p;UID=sa"),
            "Driver={PostgreSQL Unicode};Server=h;Database=d;UID=u;PWD={p;UID=sa};KeepaliveTime=30;KeepaliveInterval=10;");
}

// The PostgreSQL forms are tried against real servers by the end-to-end tests; FreeTDS's
// and the refusals are fixed here.
TEST(ConnectionString, EncryptionByDatabaseType) {
  // Encryption words compare without regard to letter case, so "no" and "NO" both pass. An unknown
  // or empty word is refused with ConnectionSettingError, and so are modes a type cannot give,
  // such as MSSQL verify or ORACLE require.
  struct Case {
    const char* type;
    const char* encrypt;
    const char* caFile;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"MSSQL", "no", "", "Encryption=off;"},
      {"MSSQL", "Prefer", "", "Encryption=request;"},
      {"MSSQL", "require", "", "Encryption=require;"},
      {"MSSQL", "verify", "/ca.pem", nullptr},
      {"POSTGRESQL", "NO", "", "SSLmode=disable;"},
      {"POSTGRESQL", "verify", "", "SSLmode=verify-full;pqopt=sslrootcert='/etc/ssl/certs/ca-certificates.crt';"},
      {"POSTGRESQL", "verify", "/my ca;'x'.pem", "SSLmode=verify-full;pqopt={sslrootcert='/my ca;\\'x\\'.pem'};"},
      {"ORACLE", "prefer", "", ""},
      {"ORACLE", "require", "", nullptr},
      {"", "no", "", ""},
      {"POSTGRESQL", "yes", "", nullptr},
      {"POSTGRESQL", "", "", nullptr},
  };
  // A null expected text marks a case that must be refused by throwing.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.encrypt);
    if (c.expected) {
      EXPECT_EQ(EncryptionAttributes(c.type, {c.encrypt, c.caFile}), c.expected);
    } else {
      EXPECT_THROW(EncryptionAttributes(c.type, {c.encrypt, c.caFile}), ConnectionSettingError);
    }
  }
}

TEST(SqlText, LiteralsAndQuoting) {
  // QuoteSql doubles single quotes and leaves backslashes alone. SqlLiteral writes text as a space
  // followed by N'...', NULL as the bare word null, and an empty string as N''.
  EXPECT_EQ(QuoteSql("O'NEIL"), "O''NEIL");
  EXPECT_EQ(QuoteSql("''"), "''''");
  EXPECT_EQ(QuoteSql("back\\slash"), "back\\slash");
  EXPECT_EQ(SqlLiteral(std::string("O'NEIL"), "C"), " N'O''NEIL'");
  EXPECT_EQ(SqlLiteral(std::string("x"), "c"), " N'x'");
  EXPECT_EQ(SqlLiteral(std::nullopt, "C"), "null");
  EXPECT_EQ(SqlLiteral(std::string(""), "C"), " N''");
  // The sign-in text as SQL Server receives it.
  EXPECT_EQ("rf_check_user_password " + SqlLiteral(std::string("O'NEIL"), "C") + "," +
                SqlLiteral(std::string("PA'SS"), "C"),
            "rf_check_user_password  N'O''NEIL', N'PA''SS'");
}

TEST(SignInStatus, OnlyNumbersAreStatuses) {
  struct Case {
    const char* text;
    std::optional<int> expected;
  } cases[] = {
      {"0", 0}, {" 0 ", 0}, {"-1", -1}, {"7", 7}, {"2.5", 2}, {"3.5", 4}, {"32767", 32767},
      {"32768", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"0x", std::nullopt},
      {"nan", std::nullopt},
  };
  // Spaces around the number are allowed, and decimals round half to even: "2.5" gives 2 and "3.5"
  // gives 4. Anything above 32767 is refused, as are empty text, trailing characters and nan.
  for (const auto& c : cases) EXPECT_EQ(ParseStatus(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace ktx::db
