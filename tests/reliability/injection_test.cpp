// Text from the command line, data files, file names and the settings file never changes
// a statement or a connection: hostile user IDs and passwords are rejected, hostile
// headings bind to nothing, hostile values arrive as they were, and a settings value
// cannot add attributes to the connection string.

#include "ReliabilityTest.h"

namespace ktx::test {
namespace {

namespace fs = std::filesystem;

// A CSV field in double quotes, its quotes doubled.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (const char c : value) out += c == '"' ? "\"\"" : std::string(1, c);
  return out + "\"";
}

class Injection : public ReliabilityE2e {
 protected:
  void SetUp() override {
    ReliabilityE2e::SetUp();
    tables = Tables();
  }
  void TearDown() override {
    database.Psql("DROP ROLE IF EXISTS ktx_rel_inject");
    database.Psql("DELETE FROM operator_rights WHERE user_id = " + kHostileUser +
                  "; DELETE FROM operators WHERE user_id = " + kHostileUser);
    EXPECT_EQ(Tables(), tables);  // nothing dropped, nothing emptied
  }
  // Every table of the warehouse with its row count, the call log left out.
  std::string Tables() const {
    return database.Psql(
        "SELECT string_agg(format('%s=%s', c.relname, (xpath('/row/n/text()', query_to_xml("
        "format('SELECT count(*) AS n FROM %I', c.relname), false, true, '')))[1]::text), ',' ORDER BY c.relname) "
        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = 'public' AND c.relkind = 'r' AND c.relname <> 'echo_calls'");
  }
  ProgramResult RunAs(const std::string& user, const std::string& password) {
    return sandbox.Run({"ECHO_1.csv", user, password}, std::chrono::seconds(60), {{"LC_ALL", "C"}});
  }

  // An operator whose credentials hold every character that means something to SQL, as
  // a dollar-quoted literal; the program upper-cases what it is given.
  const std::string kHostileUser = "$q$O'B\"R;--/*É\\$q$";
  std::string tables;
};

TEST_F(Injection, HostileCredentialsAreNeverAccepted) {
  sandbox.WriteFile("ECHO_1.csv", "CODE\r\nA\r\n");
  const std::pair<std::string, std::string> credentials[] = {
      {"operator' --", "x"},
      {"operator", "secret' or '1'='1"},
      {"' or 1=1 --", "' or 1=1 --"},
      {"operator'; drop table clients; --", "secret"},
      {"operator", "x'); drop table clients; --"},
      {"operator\\", "secret"},
      {"operator", "secret\\' or 1=1 --"},
      {"operator/*", "*/secret"},
      {"operator\"", "\"secret"},
      {"operator", "$$; drop table clients; $$"},
      {"operator ", "secret"},
      {"opera%", "secret"},
      {"opera_or", "secret"},
      {"öperator", "secret"},
      {"operator", "secret\xC2\xA0"},
  };
  for (const auto& [user, password] : credentials) {
    SCOPED_TRACE(::testing::Message() << user << " / " << password);
    const ProgramResult r = RunAs(user, password);
    EXPECT_EQ(r.SignedExitCode(), -2) << r.Describe();
  }
  EXPECT_EQ(CallCount(), 0);
}

TEST_F(Injection, CredentialsFullOfSqlArePassedWhole) {
  database.Psql("SELECT add_operator(" + kHostileUser + ", $q$P'W;--/*Ü\"\\$$$q$, 'mnuImport')");
  sandbox.WriteFile("ECHO_1.csv", "CODE\r\nA\r\n");
  ProgramResult r = RunAs("o'b\"r;--/*é\\", "p'w;--/*ü\"\\$$");
  EXPECT_EQ(r.SignedExitCode(), 0) << r.Describe();
  EXPECT_EQ(database.Psql("SELECT maker FROM echo_calls"), "O'B\"R;--/*É\\");  // @maker, bound as well
  r = RunAs("o'b\"r;--/*é\\", "p'w;--/*ü\"\\$");
  EXPECT_EQ(r.SignedExitCode(), -2) << r.Describe();
}

TEST_F(Injection, HostileHeadingsBindToNothingAndValuesArriveAsTheyWere) {
  const std::string values[] = {
      "x'); drop table clients; --",
      "\\'; drop table clients; --",
      "$$; drop table clients; $$",
      "E'\\x27'",
      "'",
      "''",
      "\"",
      "\\",
      "?",
      "{call ki_upload_noop(?, ?, ?, ?)}",
      ":name @maker %s $1",
      "/* */ -- ;",
      "\xC3\x9C" "n" "\xC3\xAF" "c" "\xC3\xB6" "d" "\xC3\xA9 \xE2\x98\x83 \xF0\x9D\x84\x9E",
  };
  std::string text = "CODE,\"code); drop table clients; --\",NAME,\"name'; delete from echo_calls; --\",@MAKER,"
                     "KI_SQLSTATUS\r\n";
  for (const std::string& value : values) text += Quoted(value) + ",x," + Quoted(value) + ",x,x\r\n";
  sandbox.WriteFile("ECHO_1.csv", text);
  const ProgramResult r = Import("ECHO_1.csv");
  EXPECT_EQ(r.SignedExitCode(), 0) << r.Describe();

  std::string expected;
  for (const std::string& value : values) expected += (expected.empty() ? "" : "\n") + value + "|" + value + "|OPERATOR";
  EXPECT_EQ(database.Psql("SELECT code || '|' || name || '|' || maker FROM echo_calls ORDER BY call_no"), expected);
  for (const RowResult& row : ReadResults(sandbox.Folder() / "ECHO_1.csv", FileKind::Csv)) EXPECT_EQ(row.status, "0");
}

TEST_F(Injection, HostileFileNamesAndProcedureNamesReachNoStatement) {
  IniFile ini = ReliabilitySettings(sandbox.DefaultIni());
  SetIniValue(ini, "SP", "EVIL", "KI_UPLOAD_ECHO(null, null, null, null, null); drop table clients; --");
  SetIniValue(ini, "SP", "ANY", "KI_UPLOAD_%");      // a search pattern must match nothing but its name
  SetIniValue(ini, "SP", "ONE", "KI_UPLOAD_ECH_");
  sandbox.WriteIni(ini);
  struct Case {
    const char* file;
    int exitCode;
  } cases[] = {
      {"ECHO_x'); drop table clients; --.csv", 0},  // the prefix alone picks the procedure
      {"x'; drop table clients; --_1.csv", -24},
      {"EVIL_1.csv", -25},
      {"ANY_1.csv", -25},
      {"ONE_1.csv", -25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    sandbox.WriteFile(c.file, "CODE\r\nA\r\n");
    const ProgramResult r = Import(c.file);
    EXPECT_EQ(r.SignedExitCode(), c.exitCode) << c.file << "\n" << r.Describe();
  }
  EXPECT_EQ(database.Psql("SELECT string_agg(code, ',') FROM echo_calls"), "A");
}

TEST_F(Injection, SettingsValuesCannotAddConnectionAttributes) {
  const std::string password = "x;Database=postgres;{y}";
  database.Psql("DROP ROLE IF EXISTS ktx_rel_inject");
  database.Psql("CREATE ROLE ktx_rel_inject LOGIN PASSWORD '" + password + "' IN ROLE " + database.User());
  sandbox.WriteFile("ECHO_1.csv", "CODE\r\nA\r\n");
  // psqlODBC takes a braced value whole; it drops the braces of PWD only, so the other
  // values reach the server with theirs, still whole.
  struct Case {
    std::string key, value;
    int exitCode;
    std::string error;  // shows that the value arrived as one
  } cases[] = {
      {"SERVER", database.Host() + ";Database=postgres," + database.Port(), -1,
       "host name \"{" + database.Host() + ";Database=postgres}\""},
      {"DATABASE", database.Database() + ";Database=postgres", -1,
       "database \"{" + database.Database() + ";Database=postgres}\" does not exist"},
      {"USER ID", database.User() + ";Database=postgres", -1,
       "for user \"{" + database.User() + ";Database=postgres}\""},
      {"PASSWORD", "wrong;Database=postgres;PWD=" + password, -1, "for user \"ktx_rel_inject\""},
      {"PASSWORD", password, 0, ""},  // with USER ID ktx_rel_inject: connected to the warehouse
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    IniFile ini = ReliabilitySettings(sandbox.DefaultIni());
    SetIniValue(ini, "DATABASE", "USER ID", "ktx_rel_inject");
    SetIniValue(ini, "DATABASE", "PASSWORD", password);
    SetIniValue(ini, "DATABASE", c.key, c.value);
    sandbox.WriteIni(ini);
    const ProgramResult r = Import("ECHO_1.csv");
    EXPECT_EQ(r.SignedExitCode(), c.exitCode) << r.Describe();
    if (!c.error.empty()) {
      EXPECT_NE(r.stderrText.find(c.error), std::string::npos) << r.stderrText;
    }
  }
  EXPECT_EQ(CallCount(), 1);
}

}  // namespace
}  // namespace ktx::test
