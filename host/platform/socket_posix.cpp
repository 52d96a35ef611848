// TCP sockets on Linux and other POSIX systems.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/socket.h"

namespace platform {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

bool isLoopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

// One non-blocking connection attempt to one address.
Result<int> connectOne(const addrinfo* ai, const std::function<Status(SocketHandle)>& waitWritable) {
  // Non-blocking, so connect returns EINPROGRESS at once and waitWritable alone decides how long
  // to wait.
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return systemFailure(lastError(), "verbinden");
  // A connect that completes at once returns fd without waiting.
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      Error e = systemFailure(lastError(), "verbinden");
      ::close(fd);
      return e;
    }
    if (Status ready = waitWritable(fd); !ready) {
      ::close(fd);
      return ready.error();
    }
    // Once the socket is writable, SO_ERROR holds the pending connect's result: 0 when connected,
    // otherwise a code such as ECONNREFUSED.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      ::close(fd);
      return systemFailure({err, std::generic_category()}, "verbinden");
    }
  }
  return fd;
}

// A receive of 0 leaves bytes 0 with no flag set, meaning the peer closed. errno is read here, so
// this must follow the call directly.
Transfer outcome(ssize_t n) {
  Transfer t;
  if (n >= 0) t.bytes = static_cast<size_t>(n);
  else if (errno == EAGAIN || errno == EWOULDBLOCK) t.wouldBlock = true;
  else t.error = lastError();
  return t;
}

}  // namespace

Transfer sendSome(SocketHandle s, std::string_view bytes) {
  ssize_t n;
  // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of SIGPIPE; EINTR is retried.
  do n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL); while (n < 0 && errno == EINTR);
  return outcome(n);
}

Transfer receiveSome(SocketHandle s, char* buffer, size_t size) {
  ssize_t n;
  do n = ::recv(s, buffer, size, 0); while (n < 0 && errno == EINTR);
  return outcome(n);
}

bool waitSocket(SocketHandle s, bool forWrite, int timeoutMs, std::error_code* error) {
  pollfd p{s, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  int rc;
  do rc = ::poll(&p, 1, timeoutMs); while (rc < 0 && errno == EINTR);
  if (error) *error = rc < 0 ? lastError() : std::error_code();
  // Also true when poll reports a hang-up or error on s; the next send or receive then shows it.
  return rc > 0;
}

void shutdownSending(SocketHandle s) { ::shutdown(s, SHUT_WR); }

void closeSocket(SocketHandle s) {
  ::shutdown(s, SHUT_RDWR);
  ::close(s);
}

// The descriptor stays open, so another socket cannot take its number while the other thread still
// uses it.
void abortConnection(SocketHandle s) { ::shutdown(s, SHUT_RDWR); }

void endpoint(SocketHandle s, bool remote, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int rc = remote ? ::getpeername(s, reinterpret_cast<sockaddr*>(&addr), &len)
                  : ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  // For an IPv6 address, or when the lookup fails, ip and port stay as the caller passed them.
  if (rc != 0 || addr.ss_family != AF_INET) return;
  auto* in = reinterpret_cast<sockaddr_in*>(&addr);
  char buf[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) ip = buf;
  port = ntohs(in->sin_port);
}

std::error_code lastSocketError() { return lastError(); }

// SO_REUSEADDR lets bind take a port still held by connections in TIME_WAIT.
void prepareListener(SocketHandle s) {
  int yes = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::fcntl(s, F_SETFD, FD_CLOEXEC);
}

void deepenBacklog(SocketHandle s) { ::listen(s, SOMAXCONN); }

// The file flags are read first, so O_NONBLOCK is added to them rather than replacing them.
void prepareAccepted(SocketHandle s) {
  ::fcntl(s, F_SETFD, FD_CLOEXEC);
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
  int yes = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

Result<Outgoing> connectTcp(const std::string& host, int port,
                            const std::function<Status(SocketHandle)>& waitWritable) {
  addrinfo hints{};
  // AF_UNSPEC asks for both IPv4 and IPv6 addresses, tried in the resolver's order; the port goes
  // in as a decimal service name.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
    // With EAI_SYSTEM the cause is in errno; other codes have only the resolver's text.
    if (rc == EAI_SYSTEM) return systemFailure(lastError(), "auflösen " + host);
    return Error{::gai_strerror(rc), "auflösen " + host + ": " + ::gai_strerror(rc), {}};
  }
  // This stays the result only when the resolver returned an empty list.
  Result<Outgoing> out = failure("keine Adresse");
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    Result<int> fd = connectOne(ai, waitWritable);
    if (fd) {
      out = Outgoing{*fd, isLoopback(ai->ai_addr)};
      break;
    }
    // Each failure overwrites the previous one, so the last attempt's error is returned.
    out = fd.error();
  }
  ::freeaddrinfo(list);
  return out;
}

bool isIpLiteral(const std::string& host) {
  // Room for an in6_addr is enough for either family.
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace platform
