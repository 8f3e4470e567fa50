#include "support/RunProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace ktx::test {
namespace {

[[noreturn]] void ThrowErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

UniqueFd MemoryFile(const char* name, const std::string& content = {}) {
  UniqueFd fd(::memfd_create(name, MFD_CLOEXEC));
  if (!fd) ThrowErrno("memfd_create");
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd.Get(), content.data() + done, content.size() - done);
    if (n < 0 && errno != EINTR) ThrowErrno("cannot write the program's input");
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  ::lseek(fd.Get(), 0, SEEK_SET);
  return fd;
}

std::string ReadAll(int fd) {
  std::string text;
  if (fd < 0 || ::lseek(fd, 0, SEEK_SET) < 0) return text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

std::vector<std::string> BuildEnvironment(const EnvOverrides& overrides) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (!overrides.contains(name)) env.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What the child reports through the exec pipe when it cannot start the program.
struct StartFailure {
  int step;  // 0 chdir, 1 exec
  int error;
};

[[noreturn]] void ChildFail(int pipeFd, int step) {
  const StartFailure failure{step, errno};
  [[maybe_unused]] auto ignored = ::write(pipeFd, &failure, sizeof failure);
  ::_exit(127);
}

}  // namespace

void UniqueFd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string ProgramResult::Describe() const {
  std::string text;
  if (timedOut) {
    text = "timed out and killed";
  } else if (termSignal != 0) {
    text = "killed by signal " + std::to_string(termSignal) + " (" + ::strsignal(termSignal) + ")";
  } else {
    text = "exit code " + std::to_string(exitCode);
  }
  return text + "\n--- stdout ---\n" + stdoutText + "\n--- stderr ---\n" + stderrText;
}

RunningProgram::RunningProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workdir,
                               const EnvOverrides& env, const std::string& stdinText)
    : stdout_(MemoryFile("stdout")), stderr_(MemoryFile("stderr")) {
  UniqueFd input = MemoryFile("stdin", stdinText);

  // Everything the child needs is prepared here: after fork it may only make system calls.
  std::vector<std::string> argStrings{exe};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = BuildEnvironment(env);
  std::vector<char*> argv = Pointers(argStrings);
  std::vector<char*> envp = Pointers(envStrings);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);

  pid_ = ::fork();
  if (pid_ < 0) ThrowErrno("fork");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(input.Get(), STDIN_FILENO);
    ::dup2(stdout_.Get(), STDOUT_FILENO);
    ::dup2(stderr_.Get(), STDERR_FILENO);
    if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) ChildFail(writeEnd.Get(), 0);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ChildFail(writeEnd.Get(), 1);
  }
  ::setpgid(pid_, pid_);  // also here, so the group exists before anyone signals it
  writeEnd.Reset();

  StartFailure failure{};
  ssize_t got = 0;
  do {
    got = ::read(readEnd.Get(), &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    Reap(true);
    errno = failure.error;
    ThrowErrno(failure.step == 0 ? "cannot enter folder " + workdir + " to run " + exe : "cannot run " + exe);
  }
}

RunningProgram::RunningProgram(RunningProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      waitStatus_(std::exchange(other.waitStatus_, std::nullopt)),
      peakMemoryKb_(other.peakMemoryKb_) {}

RunningProgram::~RunningProgram() {
  if (pid_ > 0 && !waitStatus_) {
    KillGroup();
    Reap(true);
  }
}

void RunningProgram::Signal(int signal) const {
  if (!waitStatus_ && ::kill(pid_, signal) != 0) ThrowErrno("cannot signal process " + std::to_string(pid_));
}

void RunningProgram::KillGroup() const { ::kill(-pid_, SIGKILL); }

bool RunningProgram::Reap(bool block) {
  if (waitStatus_) return true;
  int status = 0;
  pid_t got = 0;
  struct rusage usage {};
  do {
    got = ::wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
  } while (got < 0 && errno == EINTR);
  if (got == pid_) {
    waitStatus_ = status;
    peakMemoryKb_ = usage.ru_maxrss;
  }
  return waitStatus_.has_value();
}

bool RunningProgram::Finished() { return Reap(false); }

ProgramResult RunningProgram::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  bool timedOut = false;
  while (!Reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      KillGroup();
      Reap(true);
      timedOut = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  ProgramResult result = Collect();
  result.timedOut = timedOut;
  return result;
}

ProgramResult RunningProgram::Collect() const {
  ProgramResult result;
  result.stdoutText = ReadAll(stdout_.Get());
  result.stderrText = ReadAll(stderr_.Get());
  if (WIFEXITED(*waitStatus_)) result.exitCode = WEXITSTATUS(*waitStatus_);
  if (WIFSIGNALED(*waitStatus_)) result.termSignal = WTERMSIG(*waitStatus_);
  result.peakMemoryKb = peakMemoryKb_;
  return result;
}

ProgramResult RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workdir,
                         std::chrono::milliseconds timeout, const EnvOverrides& env, const std::string& stdinText) {
  return RunningProgram(exe, args, workdir, env, stdinText).Wait(timeout);
}

}  // namespace ktx::test
