#include "net/server.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/socket.h"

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

// A connection's byte stream. While a request header is being read, every read must finish
// before the header's deadline and the header may not grow past kHeaderMax; the header ends
// with the first empty line (the library reads it byte by byte, so nothing past it is taken).
class Connection : public httplib::Stream {
 public:
  explicit Connection(platform::SocketHandle fd) : fd_(fd) {}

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
    platform::shutdownSending(fd_);
    auto until = Steady::now() + kLinger;
    while (platform::waitSocket(fd_, false, millisUntil(until)) &&
           platform::receiveSome(fd_, buf_, sizeof buf_).bytes > 0) {
    }
  }

  // Waits as a read would: until the header's deadline, or without limit in the body.
  bool is_readable() const override { return pos_ < len_ || platform::waitSocket(fd_, false, waitMillis()); }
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
    platform::Transfer t = platform::sendSome(fd_, {ptr, size});
    return t.error || t.wouldBlock ? -1 : static_cast<ssize_t>(t.bytes);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { platform::endpoint(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { platform::endpoint(fd_, false, ip, port); }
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
      platform::Transfer t = platform::sendSome(fd_, bytes);
      if (t.error || t.wouldBlock || t.bytes == 0) return;
      bytes.remove_prefix(t.bytes);
    }
  }

  static int millisUntil(Steady::time_point t) {
    auto left = std::chrono::duration_cast<Millis>(t - Steady::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }
  // Milliseconds a read may wait: what is left of the header's time, or -1 (no limit).
  int waitMillis() const { return inHeader_ ? millisUntil(deadline_) : -1; }

  bool fill() {
    if (inHeader_ && !platform::waitSocket(fd_, false, waitMillis())) {
      timedOut_ = true;
      return false;
    }
    platform::Transfer t = platform::receiveSome(fd_, buf_, sizeof buf_);
    if (t.bytes == 0) {
      eof_ = !t.error && !t.wouldBlock;
      return false;
    }
    pos_ = 0;
    len_ = t.bytes;
    return true;
  }

  platform::SocketHandle fd_;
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
  set_socket_options([](socket_t sock) { platform::prepareListener(sock); });
  // What the library announces in its Keep-Alive header; process_and_close_socket keeps to it.
  keep_alive_max_count_ = 1000;
  keep_alive_timeout_sec_ = std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(headerLimit).count());
}

Result<int> HostServer::listenLoopback(int port) {
  int bound = port > 0 ? (bind_to_port("127.0.0.1", port) ? port : -1) : bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::error_code ec = platform::lastSocketError();
    std::string what = "listen tcp 127.0.0.1:" + std::to_string(port);
    return failure(what + ": " + (ec ? errorText(ec) : "bind failed"));
  }
  // The library listens with a backlog of 5; a browser opening its connections at once (or a
  // load generator) needs more.
  platform::deepenBacklog(svr_sock_);
  return bound;
}

bool HostServer::process_and_close_socket(socket_t sock) {
  // The library sets its own per-read and per-write limits on accepted sockets; ours are in
  // Connection. The library writes an answer's head and body separately: without the no-delay
  // option, the body waits for the client's delayed acknowledgement of the head (about 40 ms).
  platform::prepareAccepted(sock);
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
  platform::closeSocket(sock);
  return ok;
}
