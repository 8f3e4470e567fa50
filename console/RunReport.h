#pragma once
// The texts an unattended run writes about its import: the summary line, the digest of
// the rows that were not accepted, the live progress line, and a check's mapping.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "importers/MappingReport.h"
#include "importers/RunCounts.h"

namespace ktx::console {

// "120 rows read: 100 accepted, 15 refused, 5 failed, 0 not sent, in 2.4 s"
std::string CountsLine(const importers::RunCounts& counts);

// "KTX_Import: FILE: " and the counts line.
std::string SummaryLine(const std::string& fileName, const importers::RunCounts& counts);

// One line per group of the digest, most frequent first, each as
// "  37 x Missing client name (rows 4, 9, 12, ...)", and a last line for the rows under
// messages beyond the digest.
std::vector<std::string> DigestLines(const importers::RunCounts& counts);

// The end box's detail in the window: the counts line and the digest lines under it; ""
// when the file had no rows.
std::string RunDetail(const importers::RunCounts& counts);

// "1200 of 5000 rows, 350 rows/s"; "of about" when the total is an estimate, and no total
// when it is 0 or already passed.
std::string ProgressLine(std::int64_t done, std::int64_t total, bool totalIsEstimate,
                         std::chrono::steady_clock::duration elapsed);

// A check's report: the file and procedure, each column (or field) and what it feeds,
// the parameters that receive Null, "@maker", and the result columns.
std::vector<std::string> MappingLines(const std::string& fileName, const std::string& userId,
                                      const importers::MappingReport& report);

// The mapping on one line, as the window shows it under the file box:
// "KI_UPLOAD_CLIENT: 4 columns -> 3 parameters; not used: CLEINT_NAME; Null: @client_name".
// The columns (or fields) counted are those that are not result columns.
std::string MappingSummary(const importers::MappingReport& report);

// The data columns (or fields) that feed no parameter: usually mistyped headings.
std::vector<std::string> UnusedColumns(const importers::MappingReport& report);

}  // namespace ktx::console
