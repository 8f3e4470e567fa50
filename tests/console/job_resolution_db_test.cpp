// Turning a selected file into an import job, against the real database and real
// settings files.

#include <gtest/gtest.h>

#include "console/JobResolution.h"
#include "console/RunControl.h"
#include "support/E2eSandbox.h"
#include "support/TempFolder.h"
#include "support/OpenTestConnection.h"
#include "support/TestDatabase.h"

namespace ktx::console {
namespace {

// The fixture pairs a live test-database connection with a temporary folder that holds the
// settings file and the data files. Each test therefore resolves real paths against real settings
// and prepares real upload commands.
class ResolutionTest : public ::testing::Test {
 protected:
  // The connection is opened first because resolution prepares the upload command on
  // state.objConnection. If the ASSERT fails, the test ends before anything resolves. The settings
  // file starts empty with "_" as the delimiter, and tests that need sections overwrite it through
  // Settings.
  void SetUp() override {
    ASSERT_TRUE(test::OpenTestConnection(database, state.objConnection));
    state.INIFileName = (folder.Path() / "KTX_Import.INI").string();
    state.FilePrefixDelimiter = "_";
    Settings("");
  }
  // Rewrites the whole settings file on each call, so any section written by an earlier call is
  // gone afterwards.
  void Settings(const std::string& text) { test::WriteFileBytes(state.INIFileName, text); }
  // Creates the named data file with one byte in it and returns its full path. Resolution answers
  // kFileMissing for a path that does not exist on disk.
  std::string File(const std::string& name) { return folder.WriteFile(name, "x").string(); }
  // Every call fills the same fixture job, so fields that a failed resolution leaves alone keep
  // the values of the last success.
  int Resolve(const std::string& path) { return ResolveImportJob(path, state, job); }

  test::TestDatabase database;
  test::TempFolder folder;
  importers::RunState state;
  ImportJob job;
};

TEST_F(ResolutionTest, PrefixesFindTheirProcedures) {
  // [SP] maps prefixes to procedure names: GHOST names a procedure the database lacks, and
  // NOPARAMS one without inputs. TXT_STOCK is a one-entry definition for .txt files.
  Settings("[SP]\r\nclient=KI_UPLOAD_ECHO\r\nnoparams=KI_UPLOAD_NOPARAMS\r\nGHOST=NO_SUCH_PROCEDURE\r\n"
           "[TXT_STOCK]\r\nCODE=1,10,A\r\n");
  // Each case gives a file name and the status expected; for kResolved it also gives the prefix
  // and procedure the job must carry.
  struct Case {
    std::string name;
    int status;
    std::string prefix, procedure;
  } cases[] = {
      {"", kNoFileSelected, "", ""},
      {"-MISSING_1.csv", kFileMissing, "", ""},
      {"_STOCK.csv", kNoPrefix, "", ""},
      {".csv", kNoPrefix, "", ""},
      {"ORDER_1.csv", kNoProcedure, "", ""},
      {"NOPARAMS_1.csv", kProcedureNotCompiled, "", ""},  // the SP section matches without regard to case
      {"GHOST_1.csv", kProcedureNotCompiled, "", ""},
      {"PRODUCT_1.txt", kNoTxtDefinition, "", ""},
      {"STOCK_1.TXT", kResolved, "STOCK", "KI_UPLOAD_STOCK"},       // a one-entry definition passes
      {"CLIENT_1.csv", kResolved, "CLIENT", "KI_UPLOAD_ECHO"},       // SP overrides the built-in name
      {"customer_1.xls", kResolved, "customer", "KI_UPLOAD_CUSTOMER"},  // built-ins compare upper-cased
      {"PRODUCT_A_B.csv", kResolved, "PRODUCT", "KI_UPLOAD_PRODUCT"},   // the first delimiter cuts
      {"STOCK.final.csv", kResolved, "STOCK.final", ""},
      {"STOCK.csv", kResolved, "STOCK", "KI_UPLOAD_STOCK"},
      {"PRODUCT_1.dat", kResolved, "PRODUCT", "KI_UPLOAD_PRODUCT"},   // any other extension resolves
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty name passes an empty path. A name starting with "-" is joined to the folder but
    // never written, so "-MISSING_1.csv" becomes folder/-MISSING_1.csv, which does not exist, and
    // gives kFileMissing. Every other name is written to disk first.
    const std::string path = c.name.empty() ? "" : c.name[0] == '-' ? (folder.Path() / c.name).string() : File(c.name);
    const int status = Resolve(path);
    // This case is checked apart from the table: its prefix is cut from the base name STOCK.final,
    // which has no procedure, so the table's status and fields are not used.
    if (c.name == "STOCK.final.csv") {
      EXPECT_EQ(status, kNoProcedure);  // the base name keeps its first extension
      continue;
    }
    EXPECT_EQ(status, c.status);
    // ImportEnabled must follow the status exactly, so every failing case also proves that the job
    // was left disabled.
    EXPECT_EQ(job.ImportEnabled, c.status == kResolved);
    if (c.status == kResolved) {
      EXPECT_EQ(job.FilePrefix, c.prefix);
      EXPECT_EQ(job.UploadProcedureName, c.procedure);
      // A resolved job has its upload command prepared. Two or more parameters means the leading
      // return value plus at least one input.
      EXPECT_GE(state.objUploadCommand.Parameters().size(), 2u);
    }
  }
}

TEST_F(ResolutionTest, DelimitersOfEveryLength) {
  // The delimiter comes from state.FilePrefixDelimiter, which is set by hand beside the settings
  // line. It also builds the TXT section name as TXT, the delimiter, then the prefix.
  Settings("[MISC_CONFIG]\r\nFILE_PREFIX_DELIMITER=-\r\n[TXT-CLIENT]\r\nA=1,2,A\r\n[TXT_STOCK]\r\nA=1,2,A\r\n");
  state.FilePrefixDelimiter = "-";
  EXPECT_EQ(Resolve(File("CLIENT-1.csv")), kResolved);
  EXPECT_EQ(job.FilePrefix, "CLIENT");
  EXPECT_EQ(Resolve(File("CLIENT_1.csv")), kNoProcedure);  // the prefix is CLIENT_1
  EXPECT_EQ(Resolve(File("CLIENT-2.txt")), kResolved);     // TXT-CLIENT is the section looked for
  EXPECT_EQ(Resolve(File("STOCK-2.txt")), kNoTxtDefinition);  // TXT_STOCK is not
  // With a two-character delimiter the prefix ends at the first "--": "STOCK-A--B.csv" gives
  // STOCK-A and "STOCK--B.csv" gives STOCK.
  state.FilePrefixDelimiter = "--";
  EXPECT_EQ(Resolve(File("STOCK-A--B.csv")), kNoProcedure);  // prefix STOCK-A
  EXPECT_EQ(Resolve(File("STOCK--B.csv")), kResolved);
}

TEST_F(ResolutionTest, OutputDirectoryIsCreatedOneLevelDeep) {
  const auto out = folder.Path() / "out";
  // CLIENT's directory "out" lies directly inside the temporary folder, so one new level is
  // enough. STOCK's "no/such" would need two new levels.
  Settings("[OUTPUT_DIRECTORY]\r\nCLIENT=" + out.string() + "\r\nSTOCK=" + (folder.Path() / "no/such").string() + "\r\n");
  EXPECT_EQ(Resolve(File("CLIENT_1.csv")), kResolved);
  EXPECT_EQ(job.OutputDirectory, out.string());
  EXPECT_TRUE(std::filesystem::is_directory(out));
  EXPECT_EQ(Resolve(File("STOCK_1.csv")), kNoOutputDirectory);
  EXPECT_FALSE(job.ImportEnabled);
  EXPECT_EQ(job.FilePrefix, "CLIENT");  // kept from the last success
  // PRODUCT has no OUTPUT_DIRECTORY entry, so its success replaces the directory kept from CLIENT
  // with an empty string.
  EXPECT_EQ(Resolve(File("PRODUCT_1.csv")), kResolved);
  EXPECT_EQ(job.OutputDirectory, "");
}

TEST_F(ResolutionTest, ALostConnectionLeavesImportDisabledWithTheDatabasesWords) {
  // Cutting the application's connections makes preparing the upload command fail. The optional
  // error argument receives the database's message in the "Error # " form.
  database.TerminateAppConnections();
  std::string error;
  EXPECT_EQ(ResolveImportJob(File("CLIENT_1.csv"), state, job, &error), kProcedureNotCompiled);
  EXPECT_FALSE(job.ImportEnabled);
  EXPECT_NE(error.find("Error # "), std::string::npos) << error;
}

TEST_F(ResolutionTest, MessagesNameTheFile) {
  // kNoFileSelected produces no message at all. kFileMissing names the full path, while the prefix
  // and procedure messages name only the file name, and the last three ignore both arguments.
  EXPECT_EQ(ResolutionMessage(kNoFileSelected, "", ""), std::nullopt);
  EXPECT_EQ(ResolutionMessage(kFileMissing, "/in/A_1.csv", "A_1.csv"), "/in/A_1.csv file does not exist.");
  EXPECT_EQ(ResolutionMessage(kNoPrefix, "/in/_STOCK.csv", "_STOCK.csv"),
            "_STOCK.csv file does not have a valid prefix identifier.");
  EXPECT_EQ(ResolutionMessage(kNoProcedure, "/in/ORDER_1.csv", "ORDER_1.csv"),
            "No stored procedure is defined for ORDER_1.csv file's prefix.");
  EXPECT_EQ(ResolutionMessage(kProcedureNotCompiled, "", ""), "Stored procedure is not compiled in the database.");
  EXPECT_EQ(ResolutionMessage(kNoTxtDefinition, "", ""), "TXT file definition does not exist in KTX_Import.INI.");
  EXPECT_EQ(ResolutionMessage(kNoOutputDirectory, "", ""),
            "A specified Output Directory in the KTX_Import.INI file does not exist.");
}

TEST_F(ResolutionTest, EditingAndBrowsingFollowTheFolderRules) {
  // RunControl works on state directly, so the folder, name and path are seeded as if CLIENT_1.csv
  // had been chosen from /in.
  state.DataFolder = "/in";
  state.DataFileName = "CLIENT_1.csv";
  state.DataFilePath = "/in/CLIENT_1.csv";
  RunControl control(state);
  control.Edit("STOCK_2.csv");  // a bare name: in the remembered folder
  EXPECT_EQ(control.CurrentSelection().Tag, "/in/STOCK_2.csv");
  control.Edit("/in/STOCK_3.csv");  // the remembered folder named again
  EXPECT_EQ(control.CurrentSelection().Tag, "/in/STOCK_3.csv");
  control.Edit("");  // an emptied box keeps the selection
  EXPECT_EQ(control.CurrentSelection().Tag, "/in/STOCK_3.csv");
  control.Edit("/other/STOCK_2.csv");  // another folder becomes the remembered one
  EXPECT_EQ(control.CurrentSelection().Tag, "/other/STOCK_2.csv");
  EXPECT_EQ(state.DataFolder, "/other");
  control.Browse(std::nullopt);  // a cancelled dialog changes nothing
  EXPECT_EQ(control.CurrentSelection().Tag, "/other/STOCK_2.csv");
  const std::string chosen = File("CLIENT_9.csv");
  // Browsing to a real file sets Text to its bare name and ToolTip to its full path. It remembers
  // the file's folder and resolves the file, so import becomes enabled.
  control.Browse(chosen);
  EXPECT_EQ(control.CurrentSelection().Text, "CLIENT_9.csv");
  EXPECT_EQ(control.CurrentSelection().ToolTip, chosen);
  EXPECT_EQ(state.DataFolder, folder.Path().string());
  EXPECT_TRUE(control.ImportEnabled());
  // NOPE_1.csv is looked for in the folder just remembered, where it was never written, so
  // resolution fails and import is disabled again.
  control.Edit("NOPE_1.csv");
  EXPECT_FALSE(control.ImportEnabled());
}

}  // namespace
}  // namespace ktx::console
