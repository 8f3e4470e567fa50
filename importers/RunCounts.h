#pragma once
// How an import went: how many rows were accepted, refused, failed or not sent, how
// long it took, and the messages of the rows that were not accepted.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ktx::importers {

// What became of one row.
enum class RowResult {
  Accepted,  // the procedure answered status 0
  Refused,   // the procedure answered another status
  Failed,    // the call failed, its answer could not be read, or the row could not be read
             // from the file (bytes that do not decode) and was not sent
};

// The rows that share one message, the time stamp left out.
struct OutcomeGroup {
  std::string message;             // line breaks as blanks, blanks at the ends trimmed
  std::uint64_t count = 0;
  std::vector<std::uint64_t> rows; // the first kRowsPerGroup row numbers, in file order
};

struct RunCounts {
  // Rows are numbered as the user sees them: the line number in a CSV or text file (its
  // first line is 1), the row number in a worksheet (the heading row is 1).
  std::uint64_t read = 0;      // accepted + refused + failed + notSent
  std::uint64_t accepted = 0;
  std::uint64_t refused = 0;
  std::uint64_t failed = 0;
  std::uint64_t notSent = 0;   // left after a stop or an early end
  std::chrono::steady_clock::duration elapsed{};
  // The refused and failed rows by message, most frequent first (ties in the order of
  // their first row), at most kDigestGroups of them.
  std::vector<OutcomeGroup> digest;
  std::uint64_t otherRows = 0;      // refused or failed rows under messages beyond the digest
  std::uint64_t otherMessages = 0;  // how many such messages (at least; see kMaxGroups)

  bool AllAccepted() const { return accepted == read; }
};

inline constexpr std::size_t kDigestGroups = 10;
inline constexpr std::size_t kRowsPerGroup = 3;
// The most distinct messages told apart; rows under any further one count together, so
// a run where every row has a message of its own takes bounded memory.
inline constexpr std::size_t kMaxGroups = 1000;

// Counts the rows of one import as they are submitted.
class RunTally {
 public:
  void Record(std::uint64_t row, RowResult result, std::string_view message);
  void NotSent(std::uint64_t rows);
  // The counts so far, the digest cut to kDigestGroups.
  RunCounts Counts(std::chrono::steady_clock::duration elapsed) const;

 private:
  RunCounts counts_;
  std::vector<OutcomeGroup> groups_;  // in the order of their first row
  std::unordered_map<std::string, std::size_t> index_;
  std::uint64_t ungroupedRows_ = 0;
};

}  // namespace ktx::importers
