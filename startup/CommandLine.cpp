/*
 * Sets the flags of the leading options, then takes the data file, the user ID and the password by
 * position; "/DEBUG" in any letter case replaces the sign-in with the fixed one.
 */
#include "startup/CommandLine.h"

#include "text/TextCase.h"

namespace ktx::startup {

CommandLine ParseCommandLine(const std::vector<std::string>& allArguments) {
  CommandLine line;
  auto first = allArguments.begin();
  // Options count only before the first other argument: "--check a.txt --summary" sets Check, and
  // "--SUMMARY" becomes the user ID.
  for (; first != allArguments.end() && (*first == kSummaryOption || *first == kCheckOption); ++first)
    (*first == kSummaryOption ? line.Summary : line.Check) = true;
  const std::vector<std::string> arguments(first, allArguments.end());
  if (!arguments.empty()) line.DataFilePath = arguments[0];
  if (text::ToUpper(line.DataFilePath) == "/DEBUG") {
    line.DataFilePath.clear();
    line.UserID = kDebugUserID;
    line.Password = kDebugPassword;
    line.Debug = true;
    return line;
  }
  if (arguments.size() > 1) line.UserID = text::ToUpper(arguments[1]);
  if (arguments.size() > 2) {
    line.Password = text::ToUpper(arguments[2]);
    // An empty third argument leaves the run interactive.
    line.Unattended = !line.Password.empty();
  }
  return line;
}

}  // namespace ktx::startup
