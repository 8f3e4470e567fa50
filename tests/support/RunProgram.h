#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ktx::test {

// Owns a file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset();

 private:
  int fd_ = -1;
};

// Changes to the inherited environment: a value sets the variable, nullopt removes it.
using EnvOverrides = std::map<std::string, std::optional<std::string>>;

struct ProgramResult {
  std::string stdoutText;
  std::string stderrText;
  int exitCode = -1;      // the exit status when the program ended by itself
  int termSignal = 0;     // the signal that ended it; 0 when it exited
  bool timedOut = false;  // it was killed because its time ran out
  long peakMemoryKb = 0;  // the program's largest resident set (ru_maxrss), in KiB

  bool Exited() const { return termSignal == 0; }
  // The exit status read as the signed byte a program passes to exit(), so
  // that exit(-2) gives -2 rather than 254.
  int SignedExitCode() const { return static_cast<signed char>(exitCode); }
  // "exit code N" or "killed by signal N (...)", with the captured output;
  // for assertion messages.
  std::string Describe() const;
};

// A program started in the background, in a process group of its own, its
// output going to memory. Going out of scope kills and reaps it when it still runs.
class RunningProgram {
 public:
  // exe is a path to the program (PATH is not searched); args exclude the
  // program name; an empty workdir keeps the current folder. Throws
  // std::system_error when the program cannot be started.
  RunningProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workdir,
                 const EnvOverrides& env = {}, const std::string& stdinText = {});
  ~RunningProgram();
  RunningProgram(RunningProgram&& other) noexcept;
  RunningProgram& operator=(RunningProgram&&) = delete;
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t Pid() const { return pid_; }
  // Sends a signal to the program itself (not to the rest of its group).
  void Signal(int signal) const;
  // True once the program has ended; does not wait.
  bool Finished();
  // Waits for the end; when the time runs out first, kills the whole process
  // group and reports timedOut.
  ProgramResult Wait(std::chrono::milliseconds timeout);

 private:
  bool Reap(bool block);
  void KillGroup() const;
  ProgramResult Collect() const;

  pid_t pid_ = -1;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::optional<int> waitStatus_;
  long peakMemoryKb_ = 0;
};

// Runs a program to its end without a shell and captures its output and exit
// status; kills it (and its process group) when the timeout passes.
ProgramResult RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workdir,
                         std::chrono::milliseconds timeout, const EnvOverrides& env = {},
                         const std::string& stdinText = {});

}  // namespace ktx::test
