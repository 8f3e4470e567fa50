#pragma once
// Where an unattended run's password comes from: the third argument itself, standard
// input (the third argument "-"), or the first line of a file (--password-file FILE).

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ktx::startup {

inline constexpr const char* kPasswordFileOption = "--password-file";
inline constexpr const char* kPasswordFromInput = "-";

// The password cannot be got; what() says why, naming the file.
class PasswordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program's arguments after its name. The password argument's bytes in the process's
// own argument memory are overwritten at once, so that ps and /proc/PID/cmdline no longer
// show it.
std::vector<std::string> TakeArguments(int argc, char* argv[]);

// Brings the password into token 2, where the command line expects it: takes
// "--password-file FILE" (or "--password-file=FILE", anywhere among the arguments) out
// and reads the file's first line, or replaces a token 2 of "-" by the first line of
// `input`. A line's end (LF or CR LF) is not part of the password. Throws PasswordError
// when the file may be read by its group or others, cannot be read, or gives an empty
// password, and when a file is named beside a password argument.
void ResolvePassword(std::vector<std::string>& arguments, std::istream& input);

}  // namespace ktx::startup
