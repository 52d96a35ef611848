#include "net/server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/number.h"
#include "platform/socket.h"

namespace {

using Steady = std::chrono::steady_clock;

// How long a connection closed after its answer is still read (and discarded), so that a
// client still sending gets to read the answer instead of a reset.
constexpr Millis kLinger{500};
// A chunk-size line or trailer line longer than this is not one a client sends.
constexpr size_t kFramingLineMax = 4096;
constexpr int kTrailerLinesMax = 64;

int millisUntil(Steady::time_point t) {
  auto left = std::chrono::duration_cast<Millis>(t - Steady::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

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
// After the header, bytes and answers must keep moving: no pause longer than the stall limit,
// and a body no slower than kMinBodyRate. The socket is non-blocking: every wait is one of these.
class Connection : public httplib::Stream {
 public:
  enum class Phase { Waiting, Busy, Closing };

  Connection(platform::SocketHandle fd, Millis stall) : fd_(fd), stall_(stall) {}

  void expectHeader(Steady::time_point deadline) {
    inHeader_ = true;
    deadline_ = deadline;
    headerBytes_ = 0;
    tail_ = 0;
    trusted_ = false;
    enter(Phase::Waiting);
  }
  // Waits for the first byte of the next request; false when none comes before the deadline.
  bool waitForRequest() { return pos_ < len_ || fill(); }
  // True when the library answered a request whose header it could not read whole (too slow,
  // too large, malformed). That answer was held back: the connection is out of step and must
  // close, with an answer that says so.
  bool broken() const { return answerDropped_ || tooLarge_ || timedOut_; }
  // True when the connection must close after the answer just sent.
  bool closing() const { return closeRequested_ || bodyFailed_; }

  void requestClose() { closeRequested_ = true; }
  void trust() { trusted_ = true; }

  // Ends the connection from another thread: its own thread notices at its next wait.
  void abort() {
    aborted_ = true;
    platform::abortConnection(fd_);
  }
  bool aborted() const { return aborted_; }

  // May this connection give up its place to a newcomer? Only requests that passed the token
  // check keep it; idle and slow clients, and those being refused, do not.
  bool yields() const { return phase_ != Phase::Busy || !trusted_; }
  Steady::time_point since() const { return since_; }

  // Answers a broken request (nothing when the client was too slow) and closes gently.
  void refuse() {
    if (!timedOut_) {
      sendAll(tooLarge_
          ? "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"
          : "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    }
    linger();
  }

  // Ends sending and reads what the client still sends for a moment, so that closing on unread
  // bytes does not reset the connection before the client read the answer.
  void linger() {
    enter(Phase::Closing);
    platform::shutdownSending(fd_);
    auto until = Steady::now() + kLinger;
    while (platform::waitSocket(fd_, false, millisUntil(until))) {
      platform::Transfer t = platform::receiveSome(fd_, buf_, sizeof buf_);
      if (t.bytes == 0 && !t.wouldBlock) return;
    }
  }

  // Sends an answer the library did not write (it is not in the header's bookkeeping).
  void sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = sendSome(bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // The body: up to max bytes from the buffer or the socket; empty when the body stalled, ran
  // below the minimum rate, or the client closed or failed (bodyFailed_ then tells).
  std::string_view take(size_t max) {
    if (pos_ == len_ && !fill()) {
      bodyFailed_ = true;
      return {};
    }
    size_t n = std::min(max, len_ - pos_);
    std::string_view out(buf_ + pos_, n);
    pos_ += n;
    bodyBytes_ += n;
    return out;
  }

  // One line of body framing ending in CR LF (returned without it); false when it is longer
  // than kFramingLineMax, holds a bare CR or LF, or does not arrive.
  bool line(std::string& out) {
    out.clear();
    for (;;) {
      std::string_view piece = take(1);
      if (piece.empty()) return false;
      if (piece[0] == '\n') break;
      if (out.size() >= kFramingLineMax) return false;
      out += piece[0];
    }
    if (out.empty() || out.back() != '\r') return false;
    out.pop_back();
    return out.find('\r') == std::string::npos;
  }

  void failBody() { bodyFailed_ = true; }

  bool is_readable() const override { return pos_ < len_ || platform::waitSocket(fd_, false, waitMillis()); }
  bool is_writable() const override { return true; }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == len_ && !fill()) return eof_ ? 0 : -1;
    size_t n = std::min(size, len_ - pos_);
    if (inHeader_) n = takeHeader(n);
    if (n == 0) return -1;
    std::memcpy(ptr, buf_ + pos_, n);
    pos_ += n;
    if (!inHeader_) bodyBytes_ += n;
    return static_cast<ssize_t>(n);
  }

  // An answer must keep moving too: a client that reads nothing for the stall limit is dropped.
  ssize_t write(const char* ptr, size_t size) override {
    if (inHeader_) {
      answerDropped_ = true;
      return static_cast<ssize_t>(size);
    }
    return sendSome(ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { platform::endpoint(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { platform::endpoint(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t sendSome(const char* ptr, size_t size) {
    for (;;) {
      platform::Transfer t = platform::sendSome(fd_, {ptr, size});
      if (t.error) return -1;
      if (!t.wouldBlock) return static_cast<ssize_t>(t.bytes);
      if (!platform::waitSocket(fd_, true, static_cast<int>(stall_.count()))) return -1;
    }
  }

  void enter(Phase p) {
    since_ = Steady::now();
    phase_ = p;
  }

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
        bodyBytes_ = 0;
        enter(Phase::Busy);
        return i + 1;
      }
    }
    return n;
  }

  // Milliseconds a read may wait: what is left of the header's time; after the header, the
  // stall limit, and no longer than the minimum rate allows for the bytes received so far.
  int waitMillis() const {
    if (inHeader_) return millisUntil(deadline_);
    auto byRate = since_.load() + stall_ + Millis(bodyBytes_ * 1000 / kMinBodyRate);
    return std::min(static_cast<int>(stall_.count()), millisUntil(byRate));
  }

  bool fill() {
    for (;;) {
      if (!platform::waitSocket(fd_, false, waitMillis())) {
        timedOut_ = inHeader_;
        return false;
      }
      platform::Transfer t = platform::receiveSome(fd_, buf_, sizeof buf_);
      if (t.wouldBlock) continue;
      if (t.bytes == 0) {
        eof_ = !t.error;
        return false;
      }
      pos_ = 0;
      len_ = t.bytes;
      return true;
    }
  }

  platform::SocketHandle fd_;
  Millis stall_;
  char buf_[16384];
  size_t pos_ = 0, len_ = 0;
  bool inHeader_ = true, eof_ = false;
  bool tooLarge_ = false, timedOut_ = false, answerDropped_ = false;
  bool closeRequested_ = false, bodyFailed_ = false;
  Steady::time_point deadline_;
  size_t headerBytes_ = 0;
  uint64_t bodyBytes_ = 0;
  uint64_t tail_ = 0;
  // Read by the admission from other threads.
  std::atomic<Phase> phase_{Phase::Waiting};
  std::atomic<Steady::time_point> since_{Steady::now()};
  std::atomic<bool> trusted_{false};
  std::atomic<bool> aborted_{false};
};

// The connection served on this thread, for the handlers of its requests.
thread_local Connection* tCurrent = nullptr;

// A connection's place in the server and on this thread, for as long as it is served.
struct Served {
  Served(HostServer::Admission& admission, Connection& conn);
  ~Served() { release(); }
  // Leaves the server's list; before the socket is closed, so that no other thread aborts a
  // socket number that the system may already have given to a new connection.
  void release();
  HostServer::Admission& admission;
  Connection& conn;
  bool admitted;
  bool released = false;
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The size of a chunk-size line: 1 to 16 hex digits, then nothing or a chunk extension (";"...).
std::optional<uint64_t> chunkSize(std::string_view line) {
  size_t digits = 0;
  while (digits < line.size() && isHex(line[digits])) ++digits;
  if (digits == 0 || digits > 16) return std::nullopt;
  std::string_view rest = line.substr(digits);
  if (!rest.empty() && rest.front() != ';') return std::nullopt;
  for (char c : rest) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  uint64_t size = 0;
  for (char c : line.substr(0, digits)) size = size * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  return size;
}

bool readExactly(Connection& conn, uint64_t n, const std::function<bool(const char*, size_t)>& sink) {
  while (n > 0) {
    std::string_view piece = conn.take(static_cast<size_t>(std::min<uint64_t>(n, 1 << 16)));
    if (piece.empty()) return false;
    n -= piece.size();
    if (!sink(piece.data(), piece.size())) return false;
  }
  return true;
}

bool readChunked(Connection& conn, const std::function<bool(const char*, size_t)>& sink) {
  std::string line;
  for (;;) {
    if (!conn.line(line)) return false;
    auto size = chunkSize(line);
    if (!size) return false;
    if (*size == 0) break;
    if (!readExactly(conn, *size, sink)) return false;
    if (!conn.line(line) || !line.empty()) return false;  // CR LF right after the data
  }
  for (int i = 0; i < kTrailerLinesMax; ++i) {  // trailer fields, then the empty line
    if (!conn.line(line)) return false;
    if (line.empty()) return true;
    if (line.find(':') == std::string::npos) return false;
  }
  return false;
}

}  // namespace

// The connections being served; room for a newcomer is made by giving up one that yields.
struct HostServer::Admission {
  std::mutex mu;
  std::vector<Connection*> live;  // guarded by mu

  // Registers conn, making room when the server is full; false when none can be made.
  bool enter(Connection& conn) {
    std::lock_guard lock(mu);
    // Given-up connections are on their way out: they leave the list when their thread ends.
    auto staying = std::count_if(live.begin(), live.end(), [](Connection* c) { return !c->aborted(); });
    if (static_cast<size_t>(staying) >= kMaxConnections) {
      Connection* oldest = nullptr;
      for (Connection* c : live) {
        if (!c->aborted() && c->yields() && (!oldest || c->since() < oldest->since())) oldest = c;
      }
      if (!oldest) return false;
      oldest->abort();
    }
    live.push_back(&conn);
    return true;
  }

  void leave(Connection& conn) {
    std::lock_guard lock(mu);
    std::erase(live, &conn);
  }
};

namespace {

Served::Served(HostServer::Admission& a, Connection& c) : admission(a), conn(c), admitted(a.enter(c)) {
  tCurrent = &conn;
}

void Served::release() {
  if (released) return;
  released = true;
  tCurrent = nullptr;
  if (admitted) admission.leave(conn);
}

}  // namespace

HostServer::HostServer(const Timing& timing) : timing_(timing), admission_(std::make_unique<Admission>()) {
  new_task_queue = [] { return new ThreadPerConnection(); };
  // The library's default is SO_REUSEPORT, which lets a second process listen on the same port
  // beside us (an old host during an update, or any program of the same user) and share our
  // connections. SO_REUSEADDR only allows rebinding over connections that are closing.
  set_socket_options([](socket_t sock) { platform::prepareListener(sock); });
  // What the library announces in its Keep-Alive header; process_and_close_socket keeps to it.
  keep_alive_max_count_ = 1000;
  keep_alive_timeout_sec_ = std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(timing.headerRead).count());
}

HostServer::~HostServer() = default;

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
  Connection conn(sock, timing_.transferStall);
  bool ok = true;
  Served place(*admission_, conn);
  if (!place.admitted) {
    conn.sendAll("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    conn.linger();
  } else {
    for (size_t served = 1; svr_sock_ != INVALID_SOCKET; ++served) {
      conn.expectHeader(Steady::now() + timing_.headerRead);
      if (!conn.waitForRequest()) break;
      bool closed = false;
      ok = process_request(conn, served >= keep_alive_max_count_, closed, nullptr);
      if (conn.broken()) {
        conn.refuse();
        break;
      }
      if (conn.closing()) {
        conn.linger();
        break;
      }
      if (!ok || closed) break;
    }
  }
  place.release();
  platform::closeSocket(sock);
  return ok;
}

Framing bodyFraming(const httplib::Request& req) {
  Framing f;
  size_t lengths = req.get_header_value_count("Content-Length");
  size_t codings = req.get_header_value_count("Transfer-Encoding");
  if (lengths > 1 || codings > 1 || (lengths && codings)) {
    f.refusal = 400;
  } else if (codings) {
    std::string te = req.get_header_value("Transfer-Encoding");
    std::transform(te.begin(), te.end(), te.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (te == "chunked") f.kind = Framing::Chunked;
    else f.refusal = 501;
  } else if (lengths) {
    std::string cl = req.get_header_value("Content-Length");
    auto n = cl.find_first_not_of("0123456789") == std::string::npos ? parseInteger<uint64_t>(cl) : std::nullopt;
    if (!n) f.refusal = 400;
    else if (*n > 0) f = {Framing::Length, *n, 0};
  }
  return f;
}

bool readRequestBody(const Framing& framing, const std::function<bool(const char*, size_t)>& sink) {
  Connection* conn = tCurrent;
  if (!conn || framing.refusal) return false;
  bool ok = framing.kind == Framing::None ||
            (framing.kind == Framing::Length ? readExactly(*conn, framing.length, sink) : readChunked(*conn, sink));
  // A body cut off or badly framed leaves the connection out of step.
  if (!ok) conn->failBody();
  return ok;
}

void closeAfterAnswer() {
  if (tCurrent) tCurrent->requestClose();
}

void markTrusted() {
  if (tCurrent) tCurrent->trust();
}
