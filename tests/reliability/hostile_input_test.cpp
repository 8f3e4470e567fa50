// Hostile data files and settings files: each gets a clear outcome in bounded memory,
// without a crash or a hang, and a refused file stays as it was.

#include <fstream>
#include <random>
#include <sstream>

#include "ReliabilityTest.h"

namespace ktx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr long kMiB = 1024;  // ru_maxrss counts KiB
// What a small import takes (program, libraries, driver), with room to spare.
constexpr long kBaseMemoryKb = 80 * kMiB;

// Writes a file in pieces, so that the test process never holds it whole (a forked
// child's peak memory starts from its parent's).
class StreamedFile {
 public:
  explicit StreamedFile(const fs::path& path) : out_(path, std::ios::binary) {}
  StreamedFile& operator<<(std::string_view text) {
    out_ << text;
    return *this;
  }
  StreamedFile& Repeat(char c, std::size_t count) {
    const std::string piece(1 << 20, c);
    for (; count > 0; count -= std::min(count, piece.size())) out_.write(piece.data(), static_cast<std::streamsize>(std::min(count, piece.size())));
    return *this;
  }

 private:
  std::ofstream out_;
};

std::string Bytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Standard error holds the program's own lines only: the import's warning and the
// workbook's reason, never a library's own chatter (GLib's "(process:1): GLib-WARNING **").
void ExpectOnlyProgramLines(const std::string& stderrText, const fs::path& file) {
  std::istringstream lines(stderrText);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("Import: ") || line.starts_with(file.string() + ": ")) << stderrText;
  }
}

class HostileInput : public ReliabilityE2e {
 protected:
  // Imports the file and expects the outcome: the exit code, a text on standard error
  // ("" for none expected), the file unchanged when refused, and the peak memory.
  // Returns standard error.
  std::string ExpectOutcome(const fs::path& file, int exitCode, const std::string& error, long maxMemoryKb) {
    const std::uintmax_t size = fs::file_size(file);
    const ProgramResult r = Import(file.string(), 300s);
    EXPECT_TRUE(r.Exited() && !r.timedOut) << r.Describe();
    EXPECT_EQ(r.SignedExitCode(), exitCode) << r.Describe();
    if (!error.empty()) {
      EXPECT_NE(r.stderrText.find(error), std::string::npos) << r.stderrText;
    }
    if (exitCode != 0) {
      EXPECT_EQ(fs::file_size(file), size);
    }
    EXPECT_LE(r.peakMemoryKb, maxMemoryKb) << file.filename();
    RecordProperty(file.filename().string() + "_peak_kb", std::to_string(r.peakMemoryKb));
    return r.stderrText;
  }
};

TEST_F(HostileInput, OverlongLinesAreRefusedInBoundedMemory) {
  constexpr std::size_t k100MB = 100 << 20;
  struct Case {
    const char* name;
    const char* before;  // text ahead of the long run
    char fill;
    std::size_t length;
    const char* error;
  } cases[] = {
      {"ECHO_value.csv", "CODE,NAME,KI_SQLSTATUS\r\nC1,", 'x', k100MB, ": line 2 is longer than 33554432 bytes"},
      {"ECHO_commas.csv", "", ',', k100MB, ": line 1 is longer than 33554432 bytes"},
      {"ECHO_line.txt", "A001", 'x', k100MB, ": line 1 is longer than 33554432 bytes"},
      // N commas make N headings (none after the last): one too many.
      {"ECHO_columns.csv", "", ',', 65537, ": the heading line has more than 65536 columns"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = sandbox.Folder() / c.name;
    {
      StreamedFile out(file);
      out << c.before;
      out.Repeat(c.fill, c.length);
      out << "\r\nC2\r\n";
    }
    ExpectOutcome(file, -31, c.error, kBaseMemoryKb + 2 * 32 * kMiB);
    EXPECT_EQ(CallCount(), 0);
    fs::remove(file);
  }
}

TEST_F(HostileInput, LongLinesAndManyColumnsWithinTheLimitsAreImported) {
  constexpr std::size_t k30MB = 30 << 20;
  {
    StreamedFile out(sandbox.Folder() / "ECHO_long.csv");
    out << "CODE,NAME,KI_SQLSTATUS\r\nC1,";
    out.Repeat('x', k30MB);
    out << "\r\n";
  }
  // Each byte of the value is held a few times over: as read, decoded, cut, bound for
  // the driver, in the driver, and on its way back into the result file.
  ExpectOutcome(sandbox.Folder() / "ECHO_long.csv", 0, "", kBaseMemoryKb + 12 * 30 * kMiB);
  EXPECT_EQ(database.Psql("SELECT length(name) FROM echo_calls"), std::to_string(k30MB));
  fs::remove(sandbox.Folder() / "ECHO_long.csv");

  database.ResetData();
  std::string headings = "CODE";
  for (int column = 2; column < 65536; ++column) headings += ",C" + std::to_string(column);  // and KI_SQLSTATUS
  sandbox.WriteFile("ECHO_wide.csv", headings + ",KI_SQLSTATUS\r\nW1\r\nW2\r\n");
  ExpectOutcome(sandbox.Folder() / "ECHO_wide.csv", 0, "", kBaseMemoryKb + 40 * kMiB);
  EXPECT_EQ(database.Psql("SELECT string_agg(code, ',' ORDER BY call_no) FROM echo_calls"), "W1,W2");
}

TEST_F(HostileInput, NulBytesAreNeverCutAwaySilently) {
  // PostgreSQL text cannot hold NUL: the row fails instead of sending the text up to it.
  sandbox.WriteFile("ECHO_1.csv", "CODE,NAME,KI_SQLSTATUS,KI_SQLMSG\r\nA\0B,n\r\nC,n\0\r\nD,n\r\n"s);
  sandbox.WriteFile("ECHO_1.txt", "A\0B1\r\nD001\r\n"s);
  for (const FileKind kind : {FileKind::Csv, FileKind::Txt}) {
    SCOPED_TRACE(ExtensionOf(kind));
    database.ResetData();
    const fs::path file = sandbox.Folder() / (std::string("ECHO_1.") + ExtensionOf(kind));
    ExpectOutcome(file, 0, "", kBaseMemoryKb);
    const std::vector<RowResult> rows = ReadResults(file, kind);
    ASSERT_EQ(rows.size(), kind == FileKind::Csv ? 3u : 2u);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
      EXPECT_EQ(rows[i].status, "-1");
      EXPECT_NE(rows[i].message.find("NUL"), std::string::npos) << rows[i].message;
    }
    EXPECT_EQ(rows.back().status, "0");
    EXPECT_EQ(database.Psql("SELECT string_agg(code, ',') FROM echo_calls"), kind == FileKind::Csv ? "D" : "D001");
  }
}

TEST_F(HostileInput, InvalidUtf8IsReadAsWindows1252AndWrittenBackAsItWas) {
  const std::string value = "caf\xE9 \xC3\x28 \xFF\x80";
  sandbox.WriteFile("ECHO_1.csv", "CODE,NAME,KI_SQLSTATUS\r\nW1," + value + "\r\n");
  ExpectOutcome(sandbox.Folder() / "ECHO_1.csv", 0, "", kBaseMemoryKb);
  EXPECT_EQ(database.Psql("SELECT name FROM echo_calls"), "caf\xC3\xA9 \xC3\x83( \xC3\xBF\xE2\x82\xAC");
  EXPECT_EQ(sandbox.ReadFile("ECHO_1.csv"), "CODE,NAME,KI_SQLSTATUS\r\nW1," + value + ",0\r\n");
}

TEST_F(HostileInput, BinaryGarbageEndsCleanly) {
  struct Case {
    const char* name;
    int exitCode;
    bool keepsBytes;
  } cases[] = {
      {"ECHO_1.csv", 0, true},   // garbage headings name no result column: the file is only read
      {"ECHO_1.txt", 0, false},  // each line is cut as its definition says and gets its outcome
      {"ECHO_1.xls", -12, true},  // not a compound file
      {"ECHO_2.xls", -12, true},  // a compound file signature, then garbage
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = Bytes(64 << 10, 7);
    if (std::string(c.name) == "ECHO_2.xls") bytes.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    const fs::path file = sandbox.WriteFile(c.name, bytes);
    const ProgramResult r = Import(file.string(), 300s);
    ASSERT_TRUE(r.Exited() && !r.timedOut) << r.Describe();
    EXPECT_EQ(r.SignedExitCode(), c.exitCode) << r.Describe();
    if (c.keepsBytes) {
      EXPECT_EQ(ReadFileBytes(file), bytes);
    }
    if (c.exitCode == -12) ExpectOnlyProgramLines(r.stderrText, file);
    EXPECT_LE(r.peakMemoryKb, kBaseMemoryKb);
  }
}

TEST_F(HostileInput, DamagedWorkbooksAreRefusedWithTheirReason) {
  struct Case {
    const char* kind;
    int exitCode;
    const char* reason;
  } cases[] = {
      {"loop", -12, "loops"},
      {"huge-stream", -12, "larger than the file"},
      {"huge-record", -12, "declares 65535 bytes"},
      {"sst-lie", 0, ""},  // the strings there are read; the count is not trusted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path file = sandbox.Folder() / (std::string("ECHO_") + c.kind + ".xls");
    MakeWorkbook(c.kind, file, 3);
    const std::string before = ReadFileBytes(file);
    ExpectOnlyProgramLines(ExpectOutcome(file, c.exitCode, c.reason, kBaseMemoryKb), file);
    if (c.exitCode != 0) {
      EXPECT_EQ(ReadFileBytes(file), before);
    }
  }
}

TEST_F(HostileInput, AbsurdFieldDefinitionsGiveEmptyFields) {
  IniFile ini = ReliabilitySettings(sandbox.DefaultIni());
  ini["TXT_REFUSE"] = {{"CODE", "-5,3,A"},        {"NAME", "32767,32767,A"},     {"QTY", "99999999999,1,A"},
                       {"DAY", "1,-1,YYYYMMDD"},  {"KI_SQLSTATUS", "32767,32767,A"}, {"KI_SQLMSG", "0,0,A"},
                       {"KI_SQLMSG_OK", "-32768,-32768,A"}};
  sandbox.WriteIni(ini);
  sandbox.WriteFile("REFUSE_1.txt", "A001\r\nA002\r\n");
  ExpectOutcome(sandbox.Folder() / "REFUSE_1.txt", 0, "", kBaseMemoryKb);
  // Each line is widened to the status's end, 32767 + 32767 - 1 characters, and holds the
  // refusal's status 7 at column 32767; the other places are out of reach.
  const std::string line = "A002" + std::string(32762, ' ') + "7" + std::string(32767, ' ') + "\r\n";
  EXPECT_EQ(sandbox.ReadFile("REFUSE_1.txt"), "A001" + line.substr(4) + line);
}

TEST_F(HostileInput, HostileSettingsEndWithTheConnectionError) {
  const auto withValue = [&](const std::string& key, const std::string& value) {
    IniFile ini = ReliabilitySettings(sandbox.DefaultIni());
    SetIniValue(ini, "DATABASE", key, value);
    return FormatIni(ini);
  };
  const std::string huge(1 << 20, 'v');
  struct Case {
    const char* name;
    std::string text;  // "" writes a folder in the file's place
  } cases[] = {
      {"1 MB server", withValue("SERVER", huge)},
      {"1 MB database", withValue("DATABASE", huge)},
      {"1 MB user ID", withValue("USER ID", huge)},
      {"1 MB password", withValue("PASSWORD", huge)},
      {"binary garbage", Bytes(256 << 10, 11)},
      {"a folder", ""},
  };
  sandbox.WriteFile("ECHO_1.csv", "CODE,KI_SQLSTATUS\r\nA\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sandbox.IniPath());
    if (c.text.empty()) {
      fs::create_directory(sandbox.IniPath());
    } else {
      WriteFileBytes(sandbox.IniPath(), c.text);
    }
    ExpectOutcome(sandbox.Folder() / "ECHO_1.csv", -1, "Database Login: Error! Cannot connect to ", kBaseMemoryKb);
  }
  fs::remove_all(sandbox.IniPath());
  ExpectOutcome(sandbox.Folder() / "ECHO_1.csv", -1, "Database Login: Error! Cannot connect to ", kBaseMemoryKb);
  EXPECT_EQ(CallCount(), 0);
}

TEST_F(HostileInput, ASectionOfManyKeysStillFindsItsKey) {
  IniFile ini = ReliabilitySettings(sandbox.DefaultIni());
  IniSection procedures;
  for (int i = 0; i < 100000; ++i) procedures.emplace_back("K" + std::to_string(i), "KI_UPLOAD_NONE");
  procedures.emplace_back("ECHO", "KI_UPLOAD_ECHO");
  ini["SP"] = procedures;
  sandbox.WriteIni(ini);
  sandbox.WriteFile("ECHO_1.csv", "CODE,KI_SQLSTATUS\r\nA\r\n");
  ExpectOutcome(sandbox.Folder() / "ECHO_1.csv", 0, "", kBaseMemoryKb);
  EXPECT_EQ(CallCount(), 1);
}

}  // namespace
}  // namespace ktx::test
