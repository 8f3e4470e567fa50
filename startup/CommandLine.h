#pragma once
// The command line: data file path, user ID and password, or the switch "/DEBUG".

#include <string>
#include <vector>

namespace ktx::startup {

struct CommandLine {
  std::string DataFilePath;  // as given, letter case kept
  std::string UserID;        // upper-cased
  std::string Password;      // upper-cased
  bool Unattended = false;   // a password was given
  bool Debug = false;        // "/DEBUG": the fixed sign-in, no data file
  bool Summary = false;      // "--summary": the summary line even when every row was accepted
  bool Check = false;        // "--check": report the file's mapping and send nothing
};

inline constexpr const char* kSummaryOption = "--summary";
inline constexpr const char* kCheckOption = "--check";

// The fixed sign-in of the "/DEBUG" switch.
inline constexpr const char* kDebugUserID = "VORUVIV3";
inline constexpr const char* kDebugPassword = "RQTN4157";

// The options "--summary" and "--check" come first, in any order; after them token i of
// the command line is argument i: an empty argument is an empty token, and an argument
// with blanks stays whole.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace ktx::startup
