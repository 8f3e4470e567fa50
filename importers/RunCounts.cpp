/*
 * Record counts each row under its result and groups refused and failed rows by normalised
 * message. Counts copies the totals and orders the groups by size into a capped digest.
 */
#include "importers/RunCounts.h"

#include <algorithm>

#include "text/TextBlanks.h"

namespace ktx::importers {

void RunTally::Record(std::uint64_t row, RowResult result, std::string_view message) {
  // Every row counts as read; accepted rows are not grouped.
  ++counts_.read;
  switch (result) {
    case RowResult::Accepted: ++counts_.accepted; return;
    case RowResult::Refused: ++counts_.refused; break;
    case RowResult::Failed: ++counts_.failed; break;
  }
  // Line breaks as blanks, and none left at the ends (a driver's message often ends in one).
  const std::string flat = text::ReplaceLineBreaks(message);
  std::string key(text::TrimBlanks(flat));
  auto found = index_.find(key);
  if (found == index_.end()) {
    // Once kMaxGroups messages exist, a new message's rows are only counted in ungroupedRows_,
    // while rows under known messages still join their groups.
    if (groups_.size() >= kMaxGroups) {
      ++ungroupedRows_;
      return;
    }
    found = index_.emplace(key, groups_.size()).first;
    groups_.push_back({std::move(key), 0, {}});
  }
  OutcomeGroup& group = groups_[found->second];
  ++group.count;
  if (group.rows.size() < kRowsPerGroup) group.rows.push_back(row);
}

void RunTally::NotSent(std::uint64_t rows) {
  counts_.read += rows;
  counts_.notSent += rows;
}

RunCounts RunTally::Counts(std::chrono::steady_clock::duration elapsed) const {
  RunCounts counts = counts_;
  counts.elapsed = elapsed;
  std::vector<const OutcomeGroup*> order;
  for (const auto& group : groups_) order.push_back(&group);
  // stable_sort keeps groups with equal counts in their first-row order.
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->count > b->count; });
  for (const OutcomeGroup* group : order) {
    if (counts.digest.size() < kDigestGroups) {
      counts.digest.push_back(*group);
    } else {
      counts.otherRows += group->count;
      ++counts.otherMessages;
    }
  }
  // All ungrouped rows count as one more message, however many distinct texts they had.
  if (ungroupedRows_ > 0) {
    counts.otherRows += ungroupedRows_;
    ++counts.otherMessages;
  }
  return counts;
}

}  // namespace ktx::importers
