#include "net/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;

// How long a refused connection is still read (and discarded) before it closes.
constexpr Millis kLinger{500};

// One thread per connection; shutdown waits until every connection has ended.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      ++running_;
    }
    auto run = [this, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(mu_);
      if (--running_ == 0) idle_.notify_all();
    };
    try {
      std::thread(run).detach();
    } catch (const std::system_error&) {
      run();  // no thread to be had: serve this connection on the accepting thread
    }
  }
  void shutdown() override {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;  // guarded by mu_
};

void peerName(int fd, bool remote, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int rc = remote ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                  : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0 || addr.ss_family != AF_INET) return;
  auto* in = reinterpret_cast<sockaddr_in*>(&addr);
  char buf[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) ip = buf;
  port = ntohs(in->sin_port);
}

// A connection's byte stream. While a request header is being read, every read must finish
// before the header's deadline and the header may not grow past kHeaderMax; the header ends
// with the first empty line (the library reads it byte by byte, so nothing past it is taken).
class Connection : public httplib::Stream {
 public:
  explicit Connection(int fd) : fd_(fd) {}

  void expectHeader(Steady::time_point deadline) {
    inHeader_ = true;
    deadline_ = deadline;
    headerBytes_ = 0;
    tail_ = 0;
  }
  // Waits for the first byte of the next request; false when none comes before the deadline.
  bool waitForRequest() { return pos_ < len_ || fill(); }
  // True when the library answered a request whose header it could not read whole (too slow,
  // too large, malformed). That answer was held back: the connection is out of step and must
  // close, with an answer that says so.
  bool broken() const { return answerDropped_ || tooLarge_ || timedOut_; }

  // Answers a broken request (nothing when the client was too slow) and closes gently: the
  // client may still be sending, and closing on unread bytes would reset the connection and
  // lose the answer.
  void refuse() {
    if (!timedOut_) {
      std::string_view answer = tooLarge_
          ? "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"
          : "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
      sendAll(answer);
    }
    ::shutdown(fd_, SHUT_WR);
    auto until = Steady::now() + kLinger;
    while (pollFor(POLLIN, millisUntil(until)) && ::recv(fd_, buf_, sizeof buf_, 0) > 0) {
    }
  }

  // Waits as a read would: until the header's deadline, or without limit in the body.
  bool is_readable() const override { return pos_ < len_ || pollFor(POLLIN, waitMillis()); }
  bool is_writable() const override { return true; }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == len_ && !fill()) return eof_ ? 0 : -1;
    size_t n = std::min(size, len_ - pos_);
    if (inHeader_) n = takeHeader(n);
    if (n == 0) return -1;
    std::memcpy(ptr, buf_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (inHeader_) {
      answerDropped_ = true;
      return static_cast<ssize_t>(size);
    }
    for (;;) {
      ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { peerName(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { peerName(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  // How many of the next n buffered bytes belong to the header; switches to the body after the
  // empty line. 0 when the header is too large.
  size_t takeHeader(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (++headerBytes_ > kHeaderMax) {
        tooLarge_ = true;
        return 0;
      }
      tail_ = (tail_ << 8) | static_cast<unsigned char>(buf_[pos_ + i]);
      if ((tail_ & 0xffffffff) == 0x0d0a0d0a) {
        inHeader_ = false;
        return i + 1;
      }
    }
    return n;
  }

  void sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  bool pollFor(short events, int timeoutMs) const {
    pollfd p{fd_, events, 0};
    int rc;
    do rc = ::poll(&p, 1, timeoutMs); while (rc < 0 && errno == EINTR);
    return rc > 0;
  }

  static int millisUntil(Steady::time_point t) {
    auto left = std::chrono::duration_cast<Millis>(t - Steady::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }
  // Milliseconds a read may wait: what is left of the header's time, or -1 (no limit).
  int waitMillis() const { return inHeader_ ? millisUntil(deadline_) : -1; }

  bool fill() {
    if (inHeader_ && !pollFor(POLLIN, waitMillis())) {
      timedOut_ = true;
      return false;
    }
    ssize_t n;
    do n = ::recv(fd_, buf_, sizeof buf_, 0); while (n < 0 && errno == EINTR);
    if (n <= 0) {
      eof_ = n == 0;
      return false;
    }
    pos_ = 0;
    len_ = static_cast<size_t>(n);
    return true;
  }

  int fd_;
  char buf_[16384];
  size_t pos_ = 0, len_ = 0;
  bool inHeader_ = true, eof_ = false;
  bool tooLarge_ = false, timedOut_ = false, answerDropped_ = false;
  Steady::time_point deadline_;
  size_t headerBytes_ = 0;
  uint64_t tail_ = 0;
};

}  // namespace

HostServer::HostServer(Millis headerLimit) : headerLimit_(headerLimit) {
  new_task_queue = [] { return new ThreadPerConnection(); };
  // The library's default is SO_REUSEPORT, which lets a second process listen on the same port
  // beside us (an old host during an update, or any program of the same user) and share our
  // connections. SO_REUSEADDR only allows rebinding over connections that are closing.
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
  });
  // What the library announces in its Keep-Alive header; process_and_close_socket keeps to it.
  keep_alive_max_count_ = 1000;
  keep_alive_timeout_sec_ = std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(headerLimit).count());
}

int HostServer::listenLoopback(int port, std::string& error) {
  errno = 0;
  int bound = port > 0 ? (bind_to_port("127.0.0.1", port) ? port : -1) : bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    int err = errno;
    error = "listen tcp 127.0.0.1:" + std::to_string(port) + ": " +
            (err ? std::strerror(err) : "bind failed");
    return -1;
  }
  // The library listens with a backlog of 5; a browser opening its connections at once (or a
  // load generator) needs more.
  ::listen(svr_sock_, SOMAXCONN);
  return bound;
}

bool HostServer::process_and_close_socket(socket_t sock) {
  // The library sets its own per-read and per-write limits on accepted sockets; ours are above.
  ::fcntl(sock, F_SETFD, FD_CLOEXEC);
  // The library writes an answer's head and body separately; without this, the body waits for
  // the client's delayed acknowledgement of the head (about 40 ms per answer).
  int yes = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  timeval none{};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  Connection conn(sock);
  bool ok = true;
  for (size_t served = 1; svr_sock_ != INVALID_SOCKET; ++served) {
    conn.expectHeader(Steady::now() + headerLimit_);
    if (!conn.waitForRequest()) break;
    bool closed = false;
    ok = process_request(conn, served >= keep_alive_max_count_, closed, nullptr);
    if (conn.broken()) {
      conn.refuse();
      break;
    }
    if (!ok || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}
