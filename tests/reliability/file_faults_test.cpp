// Files that cannot be written, read or replaced as usual: a read-only folder, a full
// disk, a data file that fails on read, and a data file that is a symbolic link.

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <optional>

#include "ReliabilityTest.h"
#include "support/Mount.h"

namespace ktx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr FileKind kKinds[] = {FileKind::Csv, FileKind::Txt, FileKind::Xls};

// Fills the file system of `folder` until one page is left.
void FillUpTo(const fs::path& folder, std::size_t leftBytes) {
  struct statvfs info {};
  ASSERT_EQ(::statvfs(folder.c_str(), &info), 0);
  const std::size_t free = info.f_bavail * info.f_bsize;
  ASSERT_GT(free, leftBytes);
  WriteFileBytes(folder / "pad", std::string(free - leftBytes, 'x'));
}

class FileFaults : public ReliabilityE2e {
 protected:
  TempFolder data{"ktx-rel-data-"};
};

TEST_F(FileFaults, UnwritableResultsLeaveTheDataFileAndEndWithMinus32) {
  struct Fault {
    const char* name;
    const char* reason;
  } faults[] = {{"read-only folder", "Read-only file system"}, {"full disk", "No space left on device"}};
  for (const auto& fault : faults) {
    for (const FileKind kind : kKinds) {
      SCOPED_TRACE(std::string(fault.name) + ", " + ExtensionOf(kind));
      const fs::path folder = data.Path() / ExtensionOf(kind);
      fs::create_directories(folder);
      const bool full = fault.reason[0] == 'N';
      std::optional<Mount> tmpfs;
      if (full) {
        tmpfs.emplace(Mount::Tmpfs(folder, "size=64k"));
        if (!tmpfs->Mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root)";
      }
      const fs::path file = WriteRowsFile(folder, "ECHO_1", kind, 200);
      const std::string before = ReadFileBytes(file);
      if (full) FillUpTo(folder, 4096);  // the results need more than that
      const std::vector<std::string> names = FolderNames(folder);
      std::optional<Mount> readOnly;
      if (!full) {
        readOnly.emplace(Mount::ReadOnly(folder));
        if (!readOnly->Mounted()) GTEST_SKIP() << "bind mounts are not permitted here (needs root)";
      }
      const ProgramResult r = Import(file.string());
      readOnly.reset();
      EXPECT_EQ(r.SignedExitCode(), -32) << r.Describe();
      EXPECT_NE(r.stderrText.find(fault.reason), std::string::npos) << r.stderrText;
      EXPECT_NE(r.stderrText.find(file.string()), std::string::npos) << r.stderrText;
      EXPECT_EQ(ReadFileBytes(file), before);
      EXPECT_EQ(FolderNames(folder), names);  // no partial result left behind
    }
  }
}

TEST_F(FileFaults, DataFileFailingOnReadChangesNothing) {
  // /proc/self/mem opens, but reading its first byte fails (EIO).
  struct Case {
    FileKind kind;
    int exitCode;  // a workbook that cannot be read is refused as one without a worksheet
  } cases[] = {{FileKind::Csv, -31}, {FileKind::Txt, -31}, {FileKind::Xls, -12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ExtensionOf(c.kind));
    const fs::path link = sandbox.Folder() / (std::string("ECHO_1.") + ExtensionOf(c.kind));
    fs::create_symlink("/proc/self/mem", link);
    const ProgramResult r = Import(link.string());
    EXPECT_EQ(r.SignedExitCode(), c.exitCode) << r.Describe();
    EXPECT_NE(r.stderrText.find(link.string()), std::string::npos) << r.stderrText;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(FolderNames(sandbox.Folder()),
              (std::vector<std::string>{"ECHO_1." + std::string(ExtensionOf(c.kind)), "KTX_Import", "KTX_Import.INI"}));
    EXPECT_EQ(CallCount(), 0);
    fs::remove(link);
  }
}

TEST_F(FileFaults, ALinkIsReplacedAndItsTargetLeftAlone) {
  for (const FileKind kind : kKinds) {
    SCOPED_TRACE(ExtensionOf(kind));
    const fs::path target = WriteRowsFile(data.Path(), "target", kind, 3);
    const std::string before = ReadFileBytes(target);
    const fs::path link = sandbox.Folder() / (std::string("ECHO_1.") + ExtensionOf(kind));
    fs::create_symlink(target, link);

    const ProgramResult r = Import(link.string());
    EXPECT_EQ(r.SignedExitCode(), 0) << r.Describe();
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(target), before);
    const std::vector<RowResult> rows = ReadResults(link, kind);
    ASSERT_EQ(rows.size(), 3u);
    for (const RowResult& row : rows) EXPECT_EQ(row.status, "0") << row.code;
    fs::remove(link);
  }
}

TEST_F(FileFaults, TheProcessedFileKeepsTheDataFilesAccess) {
  // A private file stays private, and stays its owner's, also when root imports it.
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 65534 : ::geteuid();  // nobody
  const gid_t group = root ? 65534 : ::getegid();
  IniFile ini = ReliabilitySettings(sandbox.DefaultIni());
  SetIniValue(ini, "OUTPUT_DIRECTORY", "REFUSE", (data.Path() / "done").string());
  sandbox.WriteIni(ini);
  struct Case {
    const char* name;
    FileKind kind;
    const char* processed;  // where the processed file is
  } cases[] = {
      {"ECHO_1", FileKind::Csv, "ECHO_1.csv"},
      {"ECHO_1", FileKind::Txt, "ECHO_1.txt"},
      {"ECHO_1", FileKind::Xls, "ECHO_1.xls"},
      {"REFUSE_1", FileKind::Csv, "done/REFUSE_1.csv_"},  // into the output directory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.processed);
    const fs::path file = WriteRowsFile(sandbox.Folder(), c.name, c.kind, 2);
    ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const ProgramResult r = Import(file.string());
    EXPECT_EQ(r.SignedExitCode(), 0) << r.Describe();
    fs::path processed = sandbox.Folder() / c.processed;
    if (c.processed[0] == 'd') {
      ASSERT_EQ(FolderNames(data.Path() / "done").size(), 1u);
      processed = data.Path() / "done" / FolderNames(data.Path() / "done")[0];
    }
    struct stat info {};
    ASSERT_EQ(::stat(processed.c_str(), &info), 0) << processed;
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    fs::remove(processed);
  }
}

}  // namespace
}  // namespace ktx::test
