#pragma once
// The last resort against a database that stops answering: a call that outlasts its
// deadline gets the connection's sockets shut down under it, so that the driver's wait
// for the answer returns with an error. A frozen server, or a network that drops every
// packet without a reset, never lets the driver's own time-out end the call: that
// time-out is a request to the server, and nobody there answers it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ktx::db {

// The stream sockets of the process (network ones only), each as its descriptor and
// inode, so that a descriptor closed and used again is not mistaken for the same socket.
struct SocketId {
  int fd = -1;
  unsigned long inode = 0;
  bool operator==(const SocketId&) const = default;
};
std::vector<SocketId> NetworkSockets();

class CallWatch {
 public:
  CallWatch() = default;
  ~CallWatch();
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;

  // The sockets that belong to the connection being watched.
  void SetSockets(std::vector<SocketId> sockets);
  // A call starts: its sockets are shut down when it is still running at the deadline.
  void Arm(std::chrono::steady_clock::duration limit);
  // The call returned.
  void Disarm();
  // True once a call outlasted its deadline: the connection is unusable from then on.
  bool Fired() const;

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::vector<SocketId> sockets_;
  std::chrono::steady_clock::time_point deadline_{};
  // What the thread waits for: a deadline, or max() while nothing is armed.
  std::chrono::steady_clock::time_point waitingUntil_ = std::chrono::steady_clock::time_point::max();
  bool armed_ = false;
  bool fired_ = false;
  bool quit_ = false;
};

}  // namespace ktx::db
