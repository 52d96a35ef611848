#pragma once
// TCP sockets: the host's listener and its connections, and outgoing connections to mail
// servers. One implementation per system (socket_posix.cpp here), chosen by CMake.
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace platform {

#ifdef _WIN32
using SocketHandle = unsigned long long;  // SOCKET
#else
using SocketHandle = int;
#endif

// What one send or receive did: bytes moved; or none, because the peer closed (receive), because
// a non-blocking socket must wait first (wouldBlock), or because the connection failed (error).
struct Transfer {
  size_t bytes = 0;
  bool wouldBlock = false;
  std::error_code error;
};

// Sends some of bytes; a peer that went away is an error, never a signal.
Transfer sendSome(SocketHandle s, std::string_view bytes);
// Receives up to size bytes into buffer.
Transfer receiveSome(SocketHandle s, char* buffer, size_t size);

// Waits until s can be read (or, with forWrite, written), at most timeoutMs milliseconds; a
// negative timeout waits without limit. True when it can; false when the time ran out or the
// wait failed (error tells which: empty when the time ran out).
bool waitSocket(SocketHandle s, bool forWrite, int timeoutMs, std::error_code* error = nullptr);

// Ends sending (the peer reads the end of the stream); reading goes on.
void shutdownSending(SocketHandle s);
// Ends the connection both ways and releases the socket.
void closeSocket(SocketHandle s);
// Ends the connection both ways but keeps the socket: a thread waiting on it wakes up and sees
// the end. Safe to call from another thread while the socket is in use.
void abortConnection(SocketHandle s);

// The IPv4 address and port at this end (local) or the other (remote); unchanged when the
// socket has no IPv4 address.
void endpoint(SocketHandle s, bool remote, std::string& ip, int& port);

// The system's error of the last failed socket call on this thread.
std::error_code lastSocketError();

// Listener options: a port in use only by closing connections may be taken again (but never
// shared with another listener), and no child process inherits the socket.
void prepareListener(SocketHandle s);
// Lets the listener hold as many waiting connections as the system allows.
void deepenBacklog(SocketHandle s);
// Accepted connections: not inherited, no delay for small writes, non-blocking (the server waits
// itself, each wait with its own deadline).
void prepareAccepted(SocketHandle s);

// An outgoing connection on a non-blocking socket.
struct Outgoing {
  SocketHandle socket;
  bool loopback;  // the peer is this machine
};

// Connects to host:port, trying every resolved address in turn. While a connection is under
// way, waitWritable(socket) must return once the socket can be written; its failure ends that
// attempt. The failure of the last attempt is returned (with the resolver's text when the name
// does not resolve).
Result<Outgoing> connectTcp(const std::string& host, int port,
                            const std::function<Status(SocketHandle)>& waitWritable);

// True when host is a numeric IPv4 or IPv6 address rather than a name.
bool isIpLiteral(const std::string& host);

}  // namespace platform
