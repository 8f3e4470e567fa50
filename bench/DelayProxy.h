/*
 * Simulates a slow link on loopback. A detached thread accepts clients on an ephemeral port and
 * opens a matching connection to the target. Each direction goes through a Pipe shared by a reader
 * thread, which stamps chunks with now plus delay, and a writer thread, which sends each chunk at
 * its due time. All threads are detached and some use this, so the proxy must outlive them.
 */
#pragma once
// The slow network of the batching benchmark, simulated on loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

// A TCP proxy on 127.0.0.1 to a loopback server: every chunk read in one direction is
// written on 1 ms later (order kept, throughput not limited). At most kMaxConnections
// connections; it lives as long as the benchmark.
class DelayProxy {
 public:
  static constexpr int kMaxConnections = 64;

  DelayProxy(int targetPort, std::chrono::steady_clock::duration delay) : targetPort_(targetPort), delay_(delay) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // With the port left zero, the kernel picks a free port, and getsockname reads it back into
    // port_.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 4) != 0)
      throw std::runtime_error("the proxy cannot listen");
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    std::thread([this] { Accept(); }).detach();
  }
  int Port() const { return port_; }

 private:
  struct Pipe {  // one direction of one connection
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> chunks;
    bool closed = false;
  };

  void Accept() {
    for (int served = 0; served < kMaxConnections; ++served) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int server = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(targetPort_));
      if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        close(server);
        continue;
      }
      for (int fd : {client, server}) {
        int one = 1;
        // TCP_NODELAY on both legs stops Nagle's algorithm from holding small writes back on top
        // of the simulated delay.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      }
      Forward(client, server);
      Forward(server, client);
    }
  }

  void Forward(int from, int to) {
    auto pipe = std::make_shared<Pipe>();
    std::thread([this, pipe, from] {
      std::vector<char> buffer(1 << 16);
      for (;;) {
        const ssize_t n = read(from, buffer.data(), buffer.size());
        // The lock is taken only after read returns, so a blocking read never holds the mutex the
        // writer waits on.
        std::lock_guard lock(pipe->mutex);
        // End of file or a read error marks the pipe closed, yet chunks already queued are still
        // delivered.
        if (n <= 0) {
          pipe->closed = true;
          pipe->ready.notify_one();
          return;
        }
        pipe->chunks.emplace_back(std::chrono::steady_clock::now() + delay_, std::string(buffer.data(), static_cast<std::size_t>(n)));
        pipe->ready.notify_one();
      }
    }).detach();
    std::thread([pipe, from, to] {
      for (;;) {
        std::unique_lock lock(pipe->mutex);
        pipe->ready.wait(lock, [&] { return pipe->closed || !pipe->chunks.empty(); });
        // The pipe ends only when it is closed and empty; SHUT_WR then passes the half-close on to
        // the peer.
        if (pipe->chunks.empty()) {
          shutdown(to, SHUT_WR);
          return;
        }
        auto [due, bytes] = std::move(pipe->chunks.front());
        pipe->chunks.pop_front();
        lock.unlock();
        // Sleeping outside the lock lets the reader keep queuing; with a 1 ms delay, chunks read
        // at 0 and 0.3 ms go out at 1 and 1.3 ms.
        std::this_thread::sleep_until(due);
        for (std::size_t done = 0; done < bytes.size();) {
          const ssize_t n = write(to, bytes.data() + done, bytes.size() - done);
          if (n <= 0) {
            shutdown(from, SHUT_RDWR);
            return;
          }
          done += static_cast<std::size_t>(n);
        }
      }
    }).detach();
  }

  int listener_ = -1;
  int port_ = 0;
  int targetPort_;
  std::chrono::steady_clock::duration delay_;
};

}  // namespace bench
