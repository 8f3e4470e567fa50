#include "xls/Workbook.h"

#include "xls/BiffRecords.h"
#include "xls/CompoundFile.h"
#include "xls/FileIo.h"
#include "xls/Globals.h"
#include "xls/LittleEndian.h"
#include "xls/Substream.h"
#include "xls/Unicode.h"
#include "xls/WorkbookData.h"

#include <algorithm>
#include <optional>

namespace ktx::xls {
namespace {

// Positions in the workbook stream are 32-bit; compound files of format version 3 end at 2 GiB.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 31;
// Some readers fail on a workbook stream small enough for the mini stream: pad it past that.
constexpr std::size_t kMinStreamSize = 4096 + 512;

bool SameAscii(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::optional<std::size_t> FindStream(const CompoundEntry& root, std::string_view name) {
  for (std::size_t i = 0; i < root.children.size(); ++i) {
    if (!root.children[i].storage && SameAscii(root.children[i].name, name)) return i;
  }
  return std::nullopt;
}

}  // namespace

struct Workbook::Contents {
  struct Sheet {
    detail::SheetEntry entry;
    std::string foldedName;
    std::unique_ptr<detail::Substream> stream;
    std::unique_ptr<Worksheet> worksheet;  // worksheets only
  };

  detail::WorkbookData book;
  std::optional<detail::Globals> globals;
  std::vector<Sheet> sheets;  // in BOUNDSHEET8 order

  void ReadSheets();
  std::vector<std::uint8_t> WriteStream() const;
};

void Workbook::Contents::ReadSheets() {
  const auto stream = book.Stream();
  for (const detail::SheetEntry& entry : globals->Sheets()) {
    if (entry.offset < globals->End() || entry.offset >= stream.size()) {
      throw WorkbookError("the sheet '" + entry.name + "' starts outside the workbook stream");
    }
    const biff::Record first = biff::RecordAt(stream, entry.offset);
    if (first.type != biff::kBof) {
      throw WorkbookError("the sheet '" + entry.name + "' does not start with a BOF record");
    }
    const auto bof = first.Data(stream);
    const bool worksheet = entry.type == 0 && bof.size() >= 4 && GetU16(bof.data() + 2) == biff::kWorksheetSubstream;
    if (worksheet && GetU16(bof.data()) != biff::kBiff8) {
      throw WorkbookError("the worksheet '" + entry.name + "' is not in the Excel 97-2003 format");
    }
    Sheet& sheet = sheets.emplace_back();
    sheet.entry = entry;
    sheet.foldedName = FoldCase(entry.name);
    sheet.stream = std::make_unique<detail::Substream>(book, entry.offset, worksheet);
    if (worksheet) sheet.worksheet.reset(new Worksheet(book, *sheet.stream, entry.name));
  }
  std::vector<const Sheet*> byPosition;
  for (const Sheet& sheet : sheets) byPosition.push_back(&sheet);
  std::sort(byPosition.begin(), byPosition.end(),
            [](const Sheet* a, const Sheet* b) { return a->stream->Begin() < b->stream->Begin(); });
  for (std::size_t i = 1; i < byPosition.size(); ++i) {
    if (byPosition[i]->stream->Begin() < byPosition[i - 1]->stream->End()) {
      throw WorkbookError("the sheets '" + byPosition[i - 1]->entry.name + "' and '" + byPosition[i]->entry.name +
                          "' overlap in the workbook stream");
    }
  }
}

std::vector<std::uint8_t> Workbook::Contents::WriteStream() const {
  const bool changed = book.strings.Changed() ||
                       std::any_of(sheets.begin(), sheets.end(), [](const Sheet& s) { return s.stream->Changed(); });
  const auto stream = book.Stream();
  std::vector<std::uint8_t> out;
  out.reserve(stream.size() + stream.size() / 4 + (1u << 20));
  const std::vector<std::uint32_t> offsetFields = globals->Write(book, changed, out);

  // Sheets in their order in the stream; bytes between and after them stay where they were.
  std::vector<std::size_t> order(sheets.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return sheets[a].stream->Begin() < sheets[b].stream->Begin(); });
  std::uint32_t copied = globals->End();
  for (std::size_t i : order) {
    const detail::Substream& sheet = *sheets[i].stream;
    PutBytes(out, stream.subspan(copied, sheet.Begin() - copied));
    SetU32(out.data() + offsetFields[i], static_cast<std::uint32_t>(out.size()));
    sheet.Write(out);
    copied = sheet.End();
  }
  PutBytes(out, stream.subspan(copied));
  if (out.size() < kMinStreamSize) out.resize(kMinStreamSize, 0);
  return out;
}

Workbook::Workbook(std::unique_ptr<Contents> contents) : contents_(std::move(contents)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::Open(const std::string& path) {
  auto bytes = ReadWholeFile(path, kMaxFileSize);
  try {
    return FromMemory(std::move(bytes));
  } catch (const WorkbookError& error) {
    throw WorkbookError(path + ": " + error.what());
  }
}

Workbook Workbook::FromMemory(std::vector<std::uint8_t> bytes) {
  auto contents = std::make_unique<Contents>();
  detail::WorkbookData& book = contents->book;
  book.root = ReadCompoundFile(bytes);
  bytes = {};
  const auto workbook = FindStream(book.root, "Workbook");
  if (!workbook) {
    if (FindStream(book.root, "Book")) {
      throw WorkbookError("the workbook is in the Excel 5.0/95 format (BIFF5), which is not supported; "
                          "save it as an Excel 97-2003 workbook");
    }
    throw WorkbookError("the compound file holds no workbook stream (not an Excel workbook)");
  }
  book.workbookStream = *workbook;
  book.stream = std::move(book.root.children[*workbook].data);
  book.root.children[*workbook].data = {};
  if (book.stream.size() >= kMaxFileSize) throw WorkbookError("the workbook stream is too large");
  contents->globals.emplace(book);
  contents->ReadSheets();
  return Workbook(std::move(contents));
}

Worksheet* Workbook::FindWorksheet(std::string_view name) {
  const std::string folded = FoldCase(name);
  for (auto& sheet : contents_->sheets) {
    if (sheet.worksheet && sheet.foldedName == folded) return sheet.worksheet.get();
  }
  return nullptr;
}

std::vector<std::string> Workbook::WorksheetNames() const {
  std::vector<std::string> names;
  for (const auto& sheet : contents_->sheets) {
    if (sheet.worksheet) names.push_back(sheet.entry.name);
  }
  return names;
}

bool Workbook::Date1904() const { return contents_->book.date1904; }

std::vector<std::uint8_t> Workbook::SaveToMemory() const {
  const std::vector<std::uint8_t> stream = contents_->WriteStream();
  return WriteCompoundFile(contents_->book.root, contents_->book.workbookStream, stream);
}

void Workbook::Save(const std::string& path) const {
  const std::vector<std::uint8_t> stream = contents_->WriteStream();
  WriteCompoundFile(contents_->book.root, contents_->book.workbookStream, stream,
                    [&](std::span<const std::uint8_t> file) { WriteNewFile(path, file); });
}

}  // namespace ktx::xls
