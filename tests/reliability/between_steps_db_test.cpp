// Faults that fall between the job's resolution and the import. The data file is
// removed, replaced by a folder, or replaced by a file that fails on read: the importer
// reports it and changes nothing. The connection is lost: every row fails with the
// driver's message and the result is complete.

#include <gtest/gtest.h>

#include <filesystem>

#include "importers/ImportFile.h"
#include "importers/RowSubmission.h"
#include "console/JobResolution.h"
#include "importers/ImporterFixture.h"
#include "support/TempFolder.h"
#include "support/OpenTestConnection.h"
#include "support/TestDatabase.h"
#include "ReliabilityTest.h"

namespace ktx::console {
namespace {

namespace fs = std::filesystem;

class BetweenSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::OpenTestConnection(database, state.objConnection));
    database.ResetData();
    state.INIFileName = (folder.Path() / "KTX_Import.INI").string();
    state.FilePrefixDelimiter = "_";
    test::WriteFileBytes(state.INIFileName,
                         "[SP]\r\nECHO=KI_UPLOAD_ECHO\r\n[TXT_ECHO]\r\nCODE=1,5,A\r\nKI_SQLSTATUS=7,4,A\r\nKI_SQLMSG=12,200,A\r\n");
  }

  std::optional<int> Import(const fs::path& path) {
    importers::ImportContext context{console,          state.objUploadCommand, "OPERATOR", job.FilePrefix,
                                     job.OutputDirectory, state.INIFileName,  "DATA"};
    const auto result = importers::ImportFile(UpperExtension(path.string()), path.string(), context);
    return result ? std::optional<int>(result->code) : std::nullopt;
  }

  test::TestDatabase database;
  test::TempFolder folder;
  importers::RunState state;
  ImportJob job;
  importers::RecordingConsole console;
};

TEST_F(BetweenSteps, DataFileChangedAfterResolutionChangesNothing) {
  struct Change {
    const char* name;
    void (*apply)(const fs::path&);
  } changes[] = {
      {"removed", [](const fs::path& p) { fs::remove(p); }},
      {"replaced by a folder", [](const fs::path& p) { fs::remove(p), fs::create_directory(p); }},
      {"replaced by a file that fails on read",
       [](const fs::path& p) { fs::remove(p), fs::create_symlink("/proc/self/mem", p); }},
  };
  struct Kind {
    const char* extension;
    const char* content;
    int result;  // a workbook that cannot be opened is refused as one without its worksheet
  } kinds[] = {{"csv", "CODE,KI_SQLSTATUS\r\nA\r\n", -31}, {"txt", "A001\r\n", -31}, {"xls", "", -12}};
  for (const auto& change : changes) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(change.name) + ", " + kind.extension);
      const fs::path path = folder.Path() / (std::string("ECHO_1.") + kind.extension);
      test::WriteFileBytes(path, kind.content);
      ASSERT_EQ(ResolveImportJob(path.string(), state, job), kResolved);

      change.apply(path);
      const auto entries = std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator());
      console.warnings.clear();
      const std::optional<int> result = Import(path);

      EXPECT_EQ(result, kind.result);
      ASSERT_EQ(console.warnings.size(), 1u);
      EXPECT_NE(console.warnings[0].find(path.string()), std::string::npos) << console.warnings[0];
      EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), entries);
      EXPECT_EQ(database.Psql("SELECT count(*) FROM echo_calls"), "0");
      fs::remove_all(path);
    }
  }
}

TEST_F(BetweenSteps, ConnectionLostBeforeTheFirstRowEndsTheImportAtIt) {
  // The call is prepared on the first row, on a connection that is already gone.
  struct Kind {
    test::FileKind kind;
    const char* name;
  } kinds[] = {{test::FileKind::Csv, "ECHO_1"}, {test::FileKind::Txt, "ECHO_1"}, {test::FileKind::Xls, "ECHO_1"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(test::ExtensionOf(k.kind));
    const fs::path path = test::WriteRowsFile(folder.Path(), k.name, k.kind, 3);
    ASSERT_EQ(ResolveImportJob(path.string(), state, job), kResolved);
    ASSERT_GE(database.TerminateAppConnections(), 1);

    EXPECT_EQ(Import(path), importers::kImportEndedEarly);
    const std::vector<test::RowResult> rows = test::ReadResults(path, k.kind);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[0].status, "0");
    EXPECT_NE(rows[0].message.find("connection"), std::string::npos) << rows[0].message;
    for (std::size_t i = 1; i < rows.size(); ++i)  // not sent: as they were
      EXPECT_TRUE(rows[i].status.empty() && rows[i].message.empty()) << rows[i].code;
    fs::remove(path);  // and a new connection for the next kind
    ASSERT_TRUE(test::OpenTestConnection(database, state.objConnection));
  }
  EXPECT_EQ(database.Psql("SELECT count(*) FROM echo_calls"), "0");
}

}  // namespace
}  // namespace ktx::console
