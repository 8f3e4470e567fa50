#include "console/RunReport.h"

#include <cstdio>
#include <set>

namespace ktx::console {

namespace {

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  char text[64];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, seconds < 1 ? "%.2f s" : "%.1f s", seconds);
  } else {
    const auto whole = static_cast<long long>(seconds + 0.5);
    std::snprintf(text, sizeof text, "%lld min %lld s", whole / 60, whole % 60);
  }
  return text;
}

std::string Plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

}  // namespace

std::string CountsLine(const importers::RunCounts& counts) {
  return Plural(counts.read, "row", "rows") + " read: " + std::to_string(counts.accepted) + " accepted, " +
         std::to_string(counts.refused) + " refused, " + std::to_string(counts.failed) + " failed, " +
         std::to_string(counts.notSent) + " not sent, in " + Seconds(counts.elapsed);
}

std::string SummaryLine(const std::string& fileName, const importers::RunCounts& counts) {
  return "KTX_Import: " + fileName + ": " + CountsLine(counts);
}

std::string RunDetail(const importers::RunCounts& counts) {
  if (counts.read == 0) return {};
  std::string text = CountsLine(counts);
  for (const auto& line : DigestLines(counts)) text += "\n" + line;
  return text;
}

std::vector<std::string> DigestLines(const importers::RunCounts& counts) {
  std::vector<std::string> lines;
  for (const auto& group : counts.digest) {
    std::string rows;
    for (const auto row : group.rows) rows += (rows.empty() ? "" : ", ") + std::to_string(row);
    if (group.count > group.rows.size()) rows += ", ...";
    lines.push_back("  " + std::to_string(group.count) + " x " +
                    (group.message.empty() ? "(no message)" : group.message) + " (" +
                    (group.count == 1 ? "row " : "rows ") + rows + ")");
  }
  if (counts.otherRows > 0)
    lines.push_back("  and " + Plural(counts.otherRows, "more row", "more rows") + " under " +
                    Plural(counts.otherMessages, "other message", "other messages"));
  return lines;
}

std::string ProgressLine(std::int64_t done, std::int64_t total, bool totalIsEstimate,
                         std::chrono::steady_clock::duration elapsed) {
  std::string text = std::to_string(done);
  if (total > 0 && done <= total) text += (totalIsEstimate ? " of about " : " of ") + std::to_string(total);
  text += " rows";
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    char figure[32];
    std::snprintf(figure, sizeof figure, rate < 10 ? "%.1f" : "%.0f", rate);
    text += std::string(", ") + figure + " rows/s";
  }
  return text;
}

std::vector<std::string> MappingLines(const std::string& fileName, const std::string& userId,
                                      const importers::MappingReport& report) {
  std::vector<std::string> lines{"File: " + fileName, "Procedure: " + report.procedure,
                                 report.fixedWidth ? "Fields:" : "Columns:"};
  for (std::size_t i = 0; i < report.entries.size(); ++i) {
    const auto& entry = report.entries[i];
    std::string line = "  " + (report.fixedWidth ? entry.name + " (" + entry.definition + ")"
                                                  : std::to_string(i + 1) + " " + entry.name) + " -> ";
    if (!entry.parameter.empty()) {
      line += entry.parameter;
    } else if (entry.role != importers::ColumnRole::Data) {
      line += entry.role == importers::ColumnRole::Status    ? "result: status"
              : entry.role == importers::ColumnRole::Message ? "result: message"
                                                              : "result: success text";
    } else {
      line += "no parameter: not sent";
    }
    if (!entry.note.empty()) line += " (" + entry.note + ")";
    lines.push_back(line);
  }
  lines.push_back("Sent as Null (nothing in the file feeds them): " + Join(report.nullParameters));
  lines.push_back(report.hasMaker ? "@maker: the user ID " + userId
                                  : "@maker: none in the procedure; the user ID is not sent");
  lines.push_back("Result columns: " + Join(report.resultColumns));
  return lines;
}

std::vector<std::string> UnusedColumns(const importers::MappingReport& report) {
  std::vector<std::string> unused;
  for (const auto& entry : report.entries)
    if (entry.role == importers::ColumnRole::Data && entry.parameter.empty()) unused.push_back(entry.name);
  return unused;
}

std::string MappingSummary(const importers::MappingReport& report) {
  std::size_t columns = 0;
  std::set<std::string> parameters;
  for (const auto& entry : report.entries) {
    if (entry.role != importers::ColumnRole::Data) continue;
    ++columns;
    if (!entry.parameter.empty()) parameters.insert(entry.parameter);
  }
  std::string text = report.procedure + ": " +
                     Plural(columns, report.fixedWidth ? "field" : "column", report.fixedWidth ? "fields" : "columns") +
                     " -> " + Plural(parameters.size(), "parameter", "parameters");
  if (const auto unused = UnusedColumns(report); !unused.empty()) text += "; not used: " + Join(unused);
  if (!report.nullParameters.empty()) text += "; Null: " + Join(report.nullParameters);
  return text;
}

}  // namespace ktx::console
