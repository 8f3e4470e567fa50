/*
 * Finds the process's TCP sockets and runs one background thread per watch that shuts a
 * connection's sockets down when a call is still armed at its deadline. Arm sets the deadline and
 * starts the thread on first use, Disarm clears it, and Run sleeps on the condition variable until
 * the deadline or a change. When Run fires, it marks the watch as fired and disarms it. Every
 * field is shared under one mutex, and the destructor sets quit under it and then joins the
 * thread.
 */
#include "database/CallWatch.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace ktx::db {

namespace {

bool IsNetworkStream(int fd) {
  int domain = 0, type = 0;
  socklen_t length = sizeof domain;
  if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return false;
  length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
  return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

unsigned long InodeOf(int fd) {
  struct stat info {};
  // A descriptor that fails fstat or is not a socket gives 0, which NetworkSockets takes as
  // "skip".
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return 0;
  return static_cast<unsigned long>(info.st_ino);
}

}  // namespace

// Lists /proc/self/fd and skips entries that are not plain numbers (such as "." and "..") and the
// listing's own descriptor, which is open only while listing; an unreadable folder gives an empty
// list.
std::vector<SocketId> NetworkSockets() {
  std::vector<SocketId> sockets;
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir("/proc/self/fd"), closedir);
  if (!folder) return sockets;
  const int own = dirfd(folder.get());
  while (const dirent* entry = readdir(folder.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    const unsigned long inode = InodeOf(static_cast<int>(fd));
    if (inode != 0 && IsNetworkStream(static_cast<int>(fd))) sockets.push_back({static_cast<int>(fd), inode});
  }
  return sockets;
}

CallWatch::~CallWatch() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CallWatch::SetSockets(std::vector<SocketId> sockets) {
  std::lock_guard lock(mutex_);
  sockets_ = std::move(sockets);
}

void CallWatch::Arm(std::chrono::steady_clock::duration limit) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + limit;
    armed_ = true;
    if (!thread_.joinable()) thread_ = std::thread(&CallWatch::Run, this);
    // A thread already waiting for an earlier time looks again then: waking it for
    // every row would cost two context switches a row.
    wake = deadline_ < waitingUntil_;
  }
  if (wake) changed_.notify_all();
}

void CallWatch::Disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
}

bool CallWatch::Fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

void CallWatch::Run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!armed_) {
      waitingUntil_ = std::chrono::steady_clock::time_point::max();
      changed_.wait(lock);
      continue;
    }
    waitingUntil_ = deadline_;
    const auto until = waitingUntil_;
    // A notification means Arm moved the deadline earlier, Disarm ran, or quit was set; the loop
    // re-reads the state.
    if (changed_.wait_until(lock, until) == std::cv_status::no_timeout) continue;
    // A timed-out wait alone does not prove an overrun, because Arm may have set a later deadline
    // without waking the thread.
    if (!armed_ || std::chrono::steady_clock::now() < deadline_) continue;
    // The call is still waiting. Shutting the sockets down (not closing them: the
    // descriptors stay the driver's) makes its wait return at once.
    for (const SocketId& socket : sockets_)
      if (InodeOf(socket.fd) == socket.inode) shutdown(socket.fd, SHUT_RDWR);
    fired_ = true;
    armed_ = false;
  }
}

}  // namespace ktx::db
