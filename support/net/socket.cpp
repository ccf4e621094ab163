// POSIX socket wrapper and the errno to library-code tables.
#include "velk_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <time.h>
#include <unistd.h>

#include "velk.h"

int velk_open_socket_count = 0;

// The errno table below has 116 slots, so an errno above 115 has no slot, and
// velk_network_last_error maps it to VELK_NET_UNKNOWN.
static_assert(EINPROGRESS == 115, "the errno table is indexed by the Linux errno numbers 0..115");

// errno 0..115 to code; every slot not named here is -1.
static signed char make_errno_entry(int e) {
  switch (e) {
    case 0: return VELK_NET_NO_ERROR;
    // Descriptor faults and argument faults of every kind fall into one bad-argument code, so
    // callers cannot tell them apart.
    case EBADF: case EINVAL: case EBADFD: case ENOTSOCK: return VELK_NET_BAD_ARGUMENT;
    case EFAULT: return VELK_NET_FAULT;
    case ENFILE: case EMFILE: return VELK_NET_NO_DESCRIPTORS;
    case ENOMEM: case ENOBUFS: return VELK_NET_NO_BUFFERS;
    case EMSGSIZE: return VELK_NET_TOO_BIG;
    case EADDRINUSE: return VELK_NET_ADDRESS_IN_USE;
    case EPIPE: case ESHUTDOWN: return VELK_NET_BROKEN_PIPE;
    case ECONNABORTED: case ECONNRESET: return VELK_NET_RESET;
    case EHOSTDOWN: return VELK_NET_HOST_DOWN;
    case EHOSTUNREACH: return VELK_NET_HOST_UNREACHABLE;
    case ENETDOWN: return VELK_NET_NETWORK_DOWN;
    case ENETUNREACH: return VELK_NET_NETWORK_UNREACHABLE;
    case ENETRESET: return VELK_NET_NETWORK_RESET;
    // EAGAIN and ERESTART both mean the call can be tried again, and
    // velk_network_error_is_transient treats the resulting would-block as no failure.
    case EAGAIN: case ERESTART: return VELK_NET_WOULD_BLOCK;
    case EINPROGRESS: return VELK_NET_IN_PROGRESS;
    case EINTR: return VELK_NET_INTERRUPTED;
    case ECONNREFUSED: return VELK_NET_REFUSED;
    case ETIMEDOUT: return VELK_NET_TIMEOUT;
    case EALREADY: return VELK_NET_ALREADY_DONE;
    case EISCONN: return VELK_NET_IS_CONNECTED;
    case ENOTCONN: return VELK_NET_NOT_CONNECTED;
    default: return VELK_NET_UNKNOWN;
  }
}

// Filled once, when the static object is built, by calling make_errno_entry for each number from 0
// to 115, so each later lookup is one array read.
struct errno_table {
  signed char code[116];
  errno_table() {
    for (int e = 0; e < 116; ++e) code[e] = make_errno_entry(e);
  }
};
static const errno_table errno_codes;

// Shared by the slots of error_texts that have no text and by every out-of-range code, so the
// returned pointer is never null.
static const char unknown_text[] = "unknown error";

// Texts of the codes -44..-2, indexed by code + 44.
static const char* const error_texts[43] = {
    "is not connected",                        // -44
    "already is connected",                    // -43
    "already done",                            // -42
    "timeout",                                 // -41
    "connection refused",                      // -40
    unknown_text, unknown_text, unknown_text,  // -39..-37
    unknown_text, unknown_text, unknown_text,  // -36..-34
    unknown_text,                              // -33
    "interrupted",                             // -32
    "in progress",                             // -31
    "would block",                             // -30
    unknown_text, unknown_text, unknown_text,  // -29..-27
    "network was reset",                       // -26
    "network unreachable",                     // -25
    "network down",                            // -24
    "remote host unreachable",                 // -23
    "remote host down",                        // -22
    "connection aborted/reset",                // -21
    "broken network pipe",                     // -20
    unknown_text, unknown_text, unknown_text,  // -19..-17
    "address in use",                          // -16
    "data too big for operation",              // -15
    "oom or buffer space",                     // -14
    "out of file descriptors",                 // -13
    "address/segmentation fault",              // -12
    "bad function argument",                   // -11
    "network socket subsystem uninitialized",  // -10
    unknown_text, unknown_text, unknown_text,  // -9..-7
    unknown_text, unknown_text, unknown_text,  // -6..-4
    unknown_text,                              // -3
    "no error",                                // -2
};

// Does nothing on POSIX, where sockets need no setup; velk_resolve_host still calls it before a
// lookup.
void velk_network_startup() {}

// Maps a code to a text by offset: -41 gives index 3, "timeout"; -2 gives index 42, "no error";
// -1, 0 or -45 fall outside the table and give unknown_text. The returned string is static and
// must not be freed.
const char* velk_network_error_string(int code) {
  if (code < -44 || code > -2) return unknown_text;
  return error_texts[code + 44];
}

// Reads errno at once, before another call can change it. Example: ECONNREFUSED gives
// VELK_NET_REFUSED; a negative errno or one above 115 gives VELK_NET_UNKNOWN.
velk_network_error velk_network_last_error() {
  int e = errno;
  if (e == EAGAIN) return VELK_NET_WOULD_BLOCK;
  if (e >= 0 && e <= 115) return errno_codes.code[e];
  return VELK_NET_UNKNOWN;
}

// True for codes that mean "try again later" rather than a failed socket; callers keep the socket
// open on these and return 0.
int velk_network_error_is_transient(int code) {
  return code == VELK_NET_NO_ERROR || code == VELK_NET_WOULD_BLOCK || code == VELK_NET_IN_PROGRESS ||
         code == VELK_NET_INTERRUPTED;
}

// Uses the monotonic clock, so changes to the wall clock do not move deadlines. Example: 12 s and
// 345678901 ns give 12345 ms.
long long velk_network_clock_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Takes the same arguments as select(2) and returns the ready count, or 0 on time-out; in place of
// -1 it returns the library code for errno.
int velk_network_select(int count, fd_set* read_set, fd_set* write_set, fd_set* except_set,
                        struct timeval* timeout) {
  int ready = ::select(count, read_set, write_set, except_set, timeout);
  if (ready >= 0) return ready;
  return velk_network_last_error();
}

// Stores the new descriptor in fd even when it is -1. On success it returns 1 and counts the
// socket; on failure it returns 0 with no code.
int velk_network_socket::create(int family, int type, int protocol) {
  fd = ::socket(family, type, protocol);
  if (fd == -1) return 0;
  ++velk_open_socket_count;
  return 1;
}

// Returns 0 once connected, else the code for errno; on a nonblocking socket, a connect still
// under way gives VELK_NET_IN_PROGRESS.
int velk_network_socket::connect(const struct sockaddr* address, int length) {
  int result = ::connect(fd, address, static_cast<socklen_t>(length));
  if (result == 0) return 0;
  return velk_network_last_error();
}

// Returns the byte count, where 0 means the peer ended the stream, or a code. size is cast to
// size_t, so it must not be negative.
int velk_network_socket::read(void* buffer, int size) {
  ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
  if (n >= 0) return static_cast<int>(n);
  return velk_network_last_error();
}

// Returns how many bytes the kernel took, which may be fewer than length, or a code.
int velk_network_socket::write(const void* data, int length) {
  ssize_t n = ::write(fd, data, static_cast<size_t>(length));
  if (n >= 0) return static_cast<int>(n);
  return velk_network_last_error();
}

// Resetting fd to -1 makes a second close do nothing and stops velk_open_socket_count from
// dropping twice.
void velk_network_socket::close() {
  if (fd == -1) return;
  ::close(fd);
  --velk_open_socket_count;
  fd = -1;
}

// Reads the descriptor flags and writes them back with O_NONBLOCK set or cleared.
// A failed read of the flags counts as a failure too: writing back -1 would set
// every flag bit.
static int change_nonblocking(int fd, bool nonblocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return 0;
  // Only O_NONBLOCK changes; the other status flags just read are written back as they were.
  flags = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) != -1;
}

int velk_network_socket::set_blocking() {
  if (change_nonblocking(fd, false)) return 1;
  hook_debug_print("Error in velk_network_socket::set_blocking(), setting blocking mode failed.", VELK_MSG_ERROR,
                   VELK_CAT_SOCKETS);
  return 0;
}

int velk_network_socket::set_nonblocking() {
  if (change_nonblocking(fd, true)) return 1;
  hook_debug_print("Error in velk_network_socket::set_nonblocking(), setting nonblocking mode failed.",
                   VELK_MSG_ERROR, VELK_CAT_SOCKETS);
  return 0;
}

// Unlike connect, returns 1 or 0 rather than a code; after a failure, errno still holds the cause.
int velk_network_socket::bind(const struct sockaddr* address, int length) {
  return ::bind(fd, address, static_cast<socklen_t>(length)) == 0;
}

// Uses a backlog of 3 pending connections; returns 1 on success and 0 on failure.
int velk_network_socket::listen() { return ::listen(fd, 3) == 0; }

// On success the new descriptor goes into other, which is counted as open and must later be closed
// through its own close. On failure other is untouched and the code for errno is returned.
int velk_network_socket::accept(velk_network_socket* other, struct sockaddr* peer, socklen_t* length) {
  int new_fd = ::accept(fd, peer, length);
  if (new_fd == -1) return velk_network_last_error();
  other->fd = new_fd;
  ++velk_open_socket_count;
  return 1;
}

// Ends both directions but keeps the descriptor open and counted, so close is still needed.
void velk_network_socket::shutdown() {
  if (fd != -1) ::shutdown(fd, SHUT_RDWR);
}

// Sets an int option to 1; returns 1 on success and 0 on failure.
static int set_int_option(int fd, int level, int name) {
  int one = 1;
  return setsockopt(fd, level, name, &one, sizeof(one)) == 0;
}

// Turns off Nagle's delay, so small writes are sent at once.
int velk_network_socket::set_nodelay() { return set_int_option(fd, IPPROTO_TCP, TCP_NODELAY); }

// Lets bind reuse a local address still held in TIME_WAIT by an earlier socket.
int velk_network_socket::set_reuse_address() { return set_int_option(fd, SOL_SOCKET, SO_REUSEADDR); }
