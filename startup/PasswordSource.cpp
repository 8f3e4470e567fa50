/*
 * Prepares the program's arguments before they are parsed. TakeArguments copies argv and blanks
 * the password argument in place. ResolvePassword then swaps a password file or standard input in
 * as the third token. Its result lists the run options first and then the tokens, with the
 * password-file option removed, which is the layout ParseCommandLine reads.
 */
#include "startup/PasswordSource.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "startup/CommandLine.h"
#include "text/FileError.h"
#include "text/InputFile.h"
#include "text/TextCase.h"

namespace ktx::startup {

namespace {

// A password is one short line; reading stops well before a hostile file fills memory.
constexpr std::size_t kMaxPasswordLine = 64 * 1024;

// Matched regardless of letter case, as ParseCommandLine does.
bool IsDebugSwitch(const std::string& token) { return text::ToUpper(token) == "/DEBUG"; }

// The value of "--password-file=FILE", or nothing for another argument.
std::optional<std::string> InlineFileValue(const std::string& argument) {
  const std::string prefix = std::string(kPasswordFileOption) + "=";
  // A prefix test; "--password-file=" with nothing after it gives an empty name, not nothing.
  if (argument.rfind(prefix, 0) != 0) return std::nullopt;
  return argument.substr(prefix.size());
}

// "abc\r\nxyz" gives "abc": the text up to the first LF, less a CR before it.
std::string FirstLine(std::string text) {
  if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::string ReadPasswordFile(const std::string& path) {
  std::string text;
  try {
    text::InputFile file(path);
    struct stat status {};
    if (::fstat(file.Descriptor(), &status) != 0) throw text::FileError(errno, "Cannot read", path);
    // Any group or other read bit refuses the file: mode 0640 fails, 0600 passes.
    if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
      throw PasswordError("The password file " + path + " may be read by its group or others (mode " + mode +
                          "); allow its owner alone to read it (chmod 600 " + path + ").");
    }
    // Reads 4096-byte chunks only until a newline shows, 64 KiB are held or the file ends, since
    // only the first line is used.
    while (text.find('\n') == std::string::npos && text.size() < kMaxPasswordLine && file.Read(text, 4096) > 0) {
    }
  } catch (const text::FileError& e) {
    // A file error becomes a PasswordError that carries the system's reason.
    throw PasswordError(std::string("Cannot read the password file ") + path + ": " + e.code().message());
  }
  std::string password = FirstLine(std::move(text));
  // A file that starts with a line break holds no password and is refused.
  if (password.empty()) throw PasswordError("The password file " + path + " holds no password on its first line.");
  return password;
}

std::string ReadPasswordInput(std::istream& input) {
  std::string line;
  // Only one line is taken; FirstLine drops a trailing CR.
  std::getline(input, line);
  line = FirstLine(std::move(line));
  if (line.empty()) throw PasswordError("Standard input holds no password on its first line.");
  return line;
}

// "--summary" or "--check": options of the run that stand before the data file.
bool IsRunOption(const std::string& argument) { return argument == kSummaryOption || argument == kCheckOption; }

}  // namespace

std::vector<std::string> TakeArguments(int argc, char* argv[]) {
  std::vector<std::string> arguments;
  std::size_t token = 0;  // the position among the arguments that are no option
  bool debug = false;     // "/DEBUG" first: no password follows
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
    // The following argument is the file name: it is kept, never counted as a token and never
    // blanked.
    if (arguments.back() == kPasswordFileOption) {
      if (i + 1 < argc) arguments.emplace_back(argv[++i]);
      continue;
    }
    if (InlineFileValue(arguments.back())) continue;
    // Run options count only before the first token, matching ParseCommandLine.
    if (token == 0 && IsRunOption(arguments.back())) continue;
    if (token == 0) debug = IsDebugSwitch(arguments.back());
    // The third token is the password (data file, user ID, password); its bytes in argv are zeroed
    // unless "/DEBUG" came first.
    if (token++ == 2 && !debug) std::memset(argv[i], 0, std::strlen(argv[i]));
  }
  return arguments;
}

void ResolvePassword(std::vector<std::string>& arguments, std::istream& input) {
  std::optional<std::string> file;
  std::vector<std::string> options;  // "--summary" and "--check", which come before the tokens
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (tokens.empty() && IsRunOption(arguments[i])) {
      options.push_back(arguments[i]);
    } else if (arguments[i] == kPasswordFileOption) {
      if (i + 1 == arguments.size()) throw PasswordError(std::string(kPasswordFileOption) + " needs a file name.");
      file = arguments[++i];
    } else if (const auto value = InlineFileValue(arguments[i])) {
      file = *value;
    } else {
      tokens.push_back(arguments[i]);
    }
  }
  // With "/DEBUG" first, neither the file nor standard input is read.
  if (tokens.empty() || !IsDebugSwitch(tokens[0])) {
    if (file) {
      if (tokens.size() > 2)
        throw PasswordError("The password is given twice: as an argument and in the password file " + *file + ".");
      // Missing data file or user ID tokens become empty strings, so "a.txt" with a password file
      // gives "a.txt", "", then the password.
      tokens.resize(2);
      tokens.push_back(ReadPasswordFile(*file));
    } else if (tokens.size() > 2 && tokens[2] == kPasswordFromInput) {
      tokens[2] = ReadPasswordInput(input);
    }
  }
  // Options are placed first, as ParseCommandLine expects them.
  arguments = std::move(options);
  arguments.insert(arguments.end(), tokens.begin(), tokens.end());
}

}  // namespace ktx::startup
