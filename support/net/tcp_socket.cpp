// TCP client socket with optional TLS on the process-wide context.
#include "velk_tcp_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>

#include "velk.h"
#include "velk_tls.h"
#include "velk_words.h"

// Every message of this file goes to the sockets category, with the given class.
static void report(const char* text, int message_class) { hook_debug_print(text, message_class, VELK_CAT_SOCKETS); }

// The time-out of one select(2) call: NULL waits without limit.
static struct timeval* make_timeout(int ms, struct timeval* tv) {
  if (ms < 0) return nullptr;
  // Example: 2500 ms gives 2 s and 500000 µs; 0 gives a zero time-out, so select only polls.
  tv->tv_sec = ms / 1000;
  tv->tv_usec = (ms % 1000) * 1000;
  return tv;
}

// One descriptor's wait: the number of ready descriptors or a code. select(2) can only
// watch descriptors below FD_SETSIZE; others are refused as a bad argument rather
// than written past the end of the sets.
static int wait_for(int fd, bool for_read, int timeout_ms, bool* ready, bool* exception) {
  *ready = false;
  *exception = false;
  if (fd < 0 || fd >= FD_SETSIZE) {
    char text[1024];
    snprintf(text, sizeof(text), "Error in wait_for(), descriptor %d is beyond the select() limit.", fd);
    report(text, VELK_MSG_ERROR);
    return VELK_NET_BAD_ARGUMENT;
  }
  // The one descriptor goes into watch, used as either the read set or the write set per for_read,
  // and always into the exception set.
  fd_set watch, exceptions;
  FD_ZERO(&watch);
  FD_ZERO(&exceptions);
  FD_SET(fd, &watch);
  FD_SET(fd, &exceptions);
  struct timeval tv;
  // select takes the highest descriptor plus one.
  int result = velk_network_select(fd + 1, for_read ? &watch : nullptr, for_read ? nullptr : &watch, &exceptions,
                                   make_timeout(timeout_ms, &tv));
  // The flags are filled only when something is ready; on a time-out (0) or a code, both stay
  // false.
  if (result > 0) {
    *ready = FD_ISSET(fd, &watch);
    *exception = FD_ISSET(fd, &exceptions);
  }
  return result;
}

// Starts unconnected, with TLS off and no host name; reads and writes are refused until a connect
// finishes.
velk_tcp_socket::velk_tcp_socket()
    : ssl(nullptr),
      tls_enabled(0),
      state(VELK_TCP_UNCONNECTED),
      read_error(0),
      write_error(0),
      tls_host_name(nullptr),
      plain_received(0) {}

// A socket still open here is reported as an error and closed, so its descriptor stays counted no
// longer. The TLS object and the host-name copy are freed last.
velk_tcp_socket::~velk_tcp_socket() {
  if (socket.fd != -1) {
    report("Error in ~velk_tcp_socket(), socket not closed.", VELK_MSG_ERROR);
    socket.close();
  }
  if (ssl != nullptr) SSL_free(ssl);
  hook_free_string(&tls_host_name);
}

// Only sets the flag; ssl_try_connect makes the TLS object itself during the next connect.
int velk_tcp_socket::enable_ssl() {
  if (state != VELK_TCP_UNCONNECTED) {
    report("Error in velk_tcp_socket::enable_ssl(), socket not in unconnected state.", VELK_MSG_ERROR);
    return 0;
  }
  tls_enabled = 1;
  return 1;
}

// Freeing ssl matters, because reads and writes choose the TLS path by ssl being non-null, not by
// tls_enabled.
int velk_tcp_socket::disable_ssl() {
  if (state != VELK_TCP_UNCONNECTED) {
    report("Error in velk_tcp_socket::disable_ssl(), socket not in unconnected state.", VELK_MSG_ERROR);
    return 0;
  }
  tls_enabled = 0;
  if (ssl != nullptr) SSL_free(ssl);
  ssl = nullptr;
  return 1;
}

// Frees the previous copy before making the new one, so repeated calls do not pile up copies.
void velk_tcp_socket::set_tls_host_name(const char* name) {
  hook_free_string(&tls_host_name);
  tls_host_name = hook_strdup(name);
}

// Does not free ssl; the next TLS connect replaces it, and disable_ssl or the destructor frees it.
void velk_tcp_socket::close() {
  state = VELK_TCP_UNCONNECTED;
  socket.close();
}

// Called on every error path; it leaves read_error and write_error as they were set, so the caller
// can still read the cause.
void velk_tcp_socket::fail_closed() {
  state = VELK_TCP_UNCONNECTED;
  socket.close();
}

// Returns 1 when connected (with TLS, once the handshake is complete), 0 while the connect or
// handshake is still under way, and -1 or the connect's code on failure, with the cause in
// write_error.
int velk_tcp_socket::start_nonblocking_connect(const struct sockaddr_in* address, int port) {
  // A second connect cannot start while one is under way or already done.
  if (state == VELK_TCP_CONNECTING || state == VELK_TCP_HANDSHAKE) {
    write_error = VELK_NET_IN_PROGRESS;
    return -1;
  }
  if (state == VELK_TCP_CONNECTED) {
    write_error = VELK_NET_IS_CONNECTED;
    return -1;
  }
  // A descriptor left open by an unconnected socket is reported and closed rather than reused.
  if (socket.fd != -1) {
    report("Error in velk_tcp_socket::start_nonblocking_connect(), socket not closed.", VELK_MSG_ERROR);
    socket.close();
  }
  if (!socket.create(AF_INET, SOCK_STREAM, 0)) {
    report("Error in velk_tcp_socket::start_nonblocking_connect(), unable to create new socket?", VELK_MSG_RESOURCE);
    write_error = VELK_NET_NO_DESCRIPTORS;
    return -1;
  }
  // Refused here so that wait_for, which can only watch descriptors below FD_SETSIZE, is never
  // handed this one later.
  if (socket.fd >= FD_SETSIZE) {
    char text[1024];
    snprintf(text, sizeof(text),
             "Error in velk_tcp_socket::start_nonblocking_connect(), descriptor %d is beyond the select() limit.",
             socket.fd);
    report(text, VELK_MSG_RESOURCE);
    socket.close();
    write_error = VELK_NET_NO_DESCRIPTORS;
    return -1;
  }
  state = VELK_TCP_CONNECTING;
  plain_received = 0;
  // Copies the caller's address whole, then sets family and port; port 443, for example, is stored
  // as htons(443) in network order.
  memcpy(&socket.addr, address, sizeof(socket.addr));
  socket.addr.sin_family = AF_INET;
  socket.addr.sin_port = htons(static_cast<uint16_t>(port));
  // The socket is made nonblocking before the connect, so connect returns VELK_NET_IN_PROGRESS
  // instead of waiting for the peer.
  socket.set_nonblocking();

  int result = socket.connect(reinterpret_cast<const struct sockaddr*>(&socket.addr), sizeof(socket.addr));
  // A connect that finishes at once goes straight to the TLS step.
  if (result == 0 || result == VELK_NET_IS_CONNECTED) {
    write_error = 0;
    return ssl_try_connect(0);
  }
  write_error = result;
  // In-progress, would-block, interrupted and already-done results leave the socket connecting and
  // return 0, for continue_connect or blocking_connect to finish.
  if (velk_network_error_is_transient(result) || result == VELK_NET_ALREADY_DONE) return 0;
  fail_closed();
  return result;
}

// A connect seen writable has ended; its outcome is the socket's pending error.
int velk_tcp_socket::connect_completed(int blocking) {
  int pending = 0;
  socklen_t length = sizeof(pending);
  if (getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
  if (pending != 0) {
    errno = pending;
    write_error = velk_network_last_error();
    fail_closed();
    return -1;
  }
  return ssl_try_connect(blocking);
}

// Waits for the TCP connect and then for each step of the TLS handshake, in the direction
// the TLS library asks for, all within the one time limit: a peer that accepts and never
// answers the handshake ends like a connect that timed out.
int velk_tcp_socket::blocking_connect(const struct sockaddr_in* address, int port, int timeout_ms) {
  // An absolute deadline on the monotonic clock, or -1 for none: a 5000 ms limit at clock 100000
  // gives 105000.
  long long deadline = timeout_ms < 0 ? -1 : velk_network_clock_ms() + timeout_ms;
  int result = start_nonblocking_connect(address, port);
  if (result == 1) return 1;
  if (result < 0) return -1;
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      long long left = deadline - velk_network_clock_ms();
      // Each wait gets only the time left: 1200 ms left gives 1200, and an overrun gives 0, which
      // polls.
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    int connecting = state == VELK_TCP_CONNECTING;
    bool ready, exception;
    // While connecting, it waits for the socket to be writable; during the handshake it waits for
    // readable, unless the TLS library last asked to write.
    int count = wait_for(socket.fd, !connecting && ssl != nullptr && !SSL_want_write(ssl), wait, &ready, &exception);
    if (count < 0) {
      write_error = -1;
      fail_closed();
      return -1;
    }
    // A time-out with the deadline not yet passed loops back to wait again for the time that
    // remains.
    if (count == 0) {
      if (deadline >= 0 && velk_network_clock_ms() >= deadline) {
        write_error = VELK_NET_TIMEOUT;
        fail_closed();
        return -1;
      }
      continue;
    }
    // An exception, or a wakeup that did not flag this descriptor, is taken as a reset connection.
    if (exception || !ready) {
      write_error = VELK_NET_RESET;
      fail_closed();
      return -1;
    }
    result = connecting ? connect_completed(0) : ssl_retry_connect();
    // Done, failed, or no TLS object could be made (the socket then stays connecting).
    if (result != 0 || state == VELK_TCP_CONNECTING) return result;
  }
}

// One polling step of a nonblocking connect: 1 when connected, 0 while still under way, and -1 on
// failure with write_error set. The handshake step is retried without waiting.
int velk_tcp_socket::continue_connect() {
  if (state == VELK_TCP_CONNECTED) {
    write_error = VELK_NET_IS_CONNECTED;
    return -1;
  }
  if (state == VELK_TCP_HANDSHAKE) return ssl_retry_connect();
  if (state == VELK_TCP_UNCONNECTED) {
    write_error = VELK_NET_NOT_CONNECTED;
    return -1;
  }
  bool writable, exception;
  // A zero time-out makes this a poll for writability.
  int ready = wait_for(socket.fd, false, 0, &writable, &exception);
  if (ready < 0) {
    write_error = ready;
    // An interrupted or would-block wait keeps the socket connecting for the next call.
    if (velk_network_error_is_transient(ready)) return 0;
    fail_closed();
    return -1;
  }
  if (ready == 0) return 0;
  if (exception) {
    write_error = VELK_NET_RESET;
    fail_closed();
    return -1;
  }
  if (writable) return connect_completed(0);
  return 0;
}

// With TLS, the count is the bytes the read BIO has taken from the socket, handshake and record
// framing included; without TLS, it is the payload bytes read since the last connect started.
long long velk_tcp_socket::received_bytes() const {
  if (ssl != nullptr) {
    const BIO* from = SSL_get_rbio(ssl);
    return from != nullptr ? static_cast<long long>(BIO_number_read(from)) : 0;
  }
  return plain_received;
}

// Polls a pending connect first, so a connecting socket may come back connected or unconnected
// from this call alone.
int velk_tcp_socket::get_state() {
  if (state == VELK_TCP_CONNECTING) continue_connect();
  return state;
}

// The client's check of its peer: the certificate chain must lead to a trusted
// authority and the certificate must name the host (or, without a host name, the
// connected address). The name also goes out as the server name indication.
int velk_tcp_socket::set_peer_check() {
  SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // A real host name is sent as the server name and checked against the names in the certificate.
  if (tls_host_name != nullptr && tls_host_name[0] != '\0' && !velk_is_dotted_ipv4(tls_host_name)) {
    return SSL_set_tlsext_host_name(ssl, tls_host_name) == 1 && SSL_set1_host(ssl, tls_host_name) == 1;
  }
  struct sockaddr_in named;
  // A dotted IPv4 text is checked as an address; velk_resolve_host parses it without a lookup.
  if (tls_host_name != nullptr && tls_host_name[0] != '\0') {
    if (!velk_resolve_host(tls_host_name, &named)) return 0;
  } else {
    named = socket.addr;
  }
  // Passes the four address bytes in network order, as the certificate's IP entries hold them.
  return X509_VERIFY_PARAM_set1_ip(param, reinterpret_cast<const uint8_t*>(&named.sin_addr.s_addr), 4) == 1;
}

// Returns 1 when connected, and 0 while the handshake waits for I/O or when no TLS object could be
// made. On failure it returns -1, with write_error set to reset.
int velk_tcp_socket::ssl_try_connect(int blocking) {
  // Without TLS, the finished TCP connect is the whole connect.
  if (!tls_enabled) {
    state = VELK_TCP_CONNECTED;
    return 1;
  }
  const char* failure = nullptr;
  if (state != VELK_TCP_CONNECTING) {
    failure = "Error in velk_tcp_socket::ssl_try_connect(), socket not in connecting state.";
  } else {
    // Any TLS object left from an earlier connection is freed, so each connection gets a new one.
    if (ssl != nullptr) SSL_free(ssl);
    ssl = SSL_new(velk_ssl.context);
    if (ssl == nullptr) {
      report("Unable to allocate SSL struct in velk_tcp_socket::ssl_try_connect(), did you run velk_ssl_startup()?",
             VELK_MSG_ERROR);
      log_ssl_error(0);
      // The socket stays open and connecting here; the loop in blocking_connect ends on that
      // state.
      return 0;
    }
    if (SSL_set_cipher_list(ssl, velk_ssl.cipher_list) == 0) {
      failure = "Error in velk_tcp_socket::ssl_try_connect(), unable to set cipher list?";
    } else if (SSL_set_fd(ssl, socket.fd) == 0) {
      failure = "Error in velk_tcp_socket::ssl_try_connect(), set_fd failed?";
    } else if (!set_peer_check()) {
      failure = "Error in velk_tcp_socket::ssl_try_connect(), unable to set the peer check?";
    }
  }
  // A setup failure closes the socket and reports a reset, as a failed handshake does.
  if (failure != nullptr) {
    report(failure, VELK_MSG_ERROR);
    fail_closed();
    write_error = VELK_NET_RESET;
    return -1;
  }
  // The first SSL_connect is tried at once; a want-read or want-write answer makes it return 0.
  state = VELK_TCP_HANDSHAKE;
  if (!blocking) return ssl_retry_connect();
  // In blocking mode the whole handshake runs in this one call; the socket then goes back to
  // nonblocking for later reads and writes.
  socket.set_blocking();
  int result = ssl_retry_connect();
  socket.set_nonblocking();
  return result;
}

// Returns 1 when the handshake is done, and 0 when the TLS library needs the socket readable or
// writable first. Otherwise it returns -1, with write_error set to reset.
int velk_tcp_socket::ssl_retry_connect() {
  if (ssl == nullptr) {
    report("Error in velk_tcp_socket::ssl_retry_connect(), NULL ssl context?", VELK_MSG_ERROR);
  } else {
    // Clearing the thread's error queue lets SSL_get_error and log_ssl_error see only this call's
    // errors.
    ERR_clear_error();
    int result = SSL_connect(ssl);
    if (result > 0) {
      state = VELK_TCP_CONNECTED;
      return 1;
    }
    // A 0 result is a handshake the protocol shut down in a controlled way, rather than an I/O
    // failure.
    if (result == 0) {
      report("Warning in velk_tcp_socket::ssl_retry_connect(), SSL connect failed due to protocol issue.",
             VELK_MSG_PROTOCOL);
    } else {
      int error = SSL_get_error(ssl, result);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
      if (error == SSL_ERROR_ZERO_RETURN) {
        report("Controlled ssl close in velk_tcp_socket::ssl_retry_connect(), bailing.", VELK_MSG_PROTOCOL);
      } else {
        report("SSL connect failed in velk_tcp_socket::ssl_retry_connect().", VELK_MSG_PROTOCOL);
        log_ssl_error(error);
      }
    }
  }
  write_error = VELK_NET_RESET;
  return -1;
}

// Logs the earliest queued library error together with the SSL_get_error code it is given.
void velk_tcp_socket::log_ssl_error(int code) {
  char library_text[256];
  ERR_error_string_n(ERR_get_error(), library_text, sizeof(library_text));
  char text[1024];
  snprintf(text, sizeof(text), "%s - err code %d.", library_text, code);
  report(text, VELK_MSG_PROGRESS);
}

// Returns the bytes read, 0 when nothing is ready yet, or -1 once the socket is closed. After -1,
// a read_error of 0 means the peer ended the stream and a code means a failure.
int velk_tcp_socket::nonblocking_read(void* buffer, int size) {
  if (state != VELK_TCP_CONNECTED) {
    read_error = VELK_NET_NOT_CONNECTED;
    return -1;
  }
  if (buffer == nullptr || size < 1) return 0;
  if (ssl != nullptr) {
    ERR_clear_error();
    // errno is zeroed so that an SSL_ERROR_SYSCALL with errno still 0, a peer that dropped TCP
    // without a TLS close, can be told apart from a socket error and treated as an orderly end.
    errno = 0;
    int result = SSL_read(ssl, buffer, size);
    if (result > 0) return result;
    int error = SSL_get_error(ssl, result);
    // The TLS layer needs more I/O, for example the rest of a record, before it can return bytes.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
    if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && velk_network_last_error() == VELK_NET_NO_ERROR)) {
      read_error = 0;
      fail_closed();
      return -1;
    }
    report("Unexpected ssl close in velk_tcp_socket::nonblocking_read().", VELK_MSG_PROGRESS);
    read_error = VELK_NET_RESET;
    log_ssl_error(error);
    fail_closed();
    return -1;
  }
  int result = socket.read(buffer, size);
  if (result > 0) {
    // Only the plain path counts bytes here; with TLS, received_bytes asks the BIO.
    plain_received += result;
    return result;
  }
  // A zero-byte read is the peer's orderly close.
  if (result == 0) {
    read_error = 0;
    fail_closed();
    return -1;
  }
  read_error = result;
  // Would-block and the other transient codes leave the socket open and return 0 bytes.
  if (velk_network_error_is_transient(result)) return 0;
  fail_closed();
  return -1;
}

// Gives the same results as nonblocking_read, after waiting up to timeout_ms (negative: without
// limit) for the socket to become readable; 0 also means the wait timed out.
int velk_tcp_socket::blocking_read(void* buffer, int size, int timeout_ms) {
  if (state != VELK_TCP_CONNECTED) {
    read_error = VELK_NET_NOT_CONNECTED;
    return -1;
  }
  if (buffer == nullptr || size < 1) return 0;
  if (ssl != nullptr) {
    // Data the TLS layer already holds is delivered without waiting.
    int result = nonblocking_read(buffer, size);
    // 0 means the TLS layer holds nothing, so the code falls through to the wait; a byte count or
    // -1 is final.
    if (result != 0) return result;
  }
  bool readable, exception;
  int ready = wait_for(socket.fd, true, timeout_ms, &readable, &exception);
  if (ready < 0) {
    // An interrupted wait returns 0 without closing the socket or setting read_error.
    if (velk_network_error_is_transient(ready)) return 0;
    read_error = ready;
    fail_closed();
    return -1;
  }
  if (ready == 0) return 0;
  if (exception) {
    read_error = VELK_NET_RESET;
    fail_closed();
    return -1;
  }
  if (readable) return nonblocking_read(buffer, size);
  return 0;
}

// Returns how many bytes were taken, which may be fewer than length, 0 when the socket cannot take
// any now, or -1 once it is closed; the caller must send the rest again.
int velk_tcp_socket::nonblocking_write(const void* data, int length) {
  if (state != VELK_TCP_CONNECTED) {
    write_error = VELK_NET_NOT_CONNECTED;
    return -1;
  }
  if (data == nullptr || length < 1) return 0;
  if (ssl != nullptr) {
    ERR_clear_error();
    errno = 0;
    int result = SSL_write(ssl, data, length);
    if (result > 0) return result;
    int error = SSL_get_error(ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
    // The peer's TLS close is an orderly end, so write_error is 0; any other failure counts as a
    // reset.
    if (error == SSL_ERROR_ZERO_RETURN) {
      write_error = 0;
      report("Clean SSL shutdown in velk_tcp_socket::nonblocking_write().", VELK_MSG_PROGRESS);
    } else {
      write_error = VELK_NET_RESET;
      report("Unexpected ssl close in velk_tcp_socket::nonblocking_write().", VELK_MSG_PROGRESS);
    }
    fail_closed();
    return -1;
  }
  int result = socket.write(data, length);
  if (result >= 0) return result;
  write_error = result;
  if (velk_network_error_is_transient(result)) return 0;
  fail_closed();
  return -1;
}

// Waits once, up to timeout_ms, for writability, then makes a single nonblocking_write, so it too
// may take only part of length.
int velk_tcp_socket::blocking_write(const void* data, int length, int timeout_ms) {
  if (state != VELK_TCP_CONNECTED) {
    write_error = VELK_NET_NOT_CONNECTED;
    return -1;
  }
  if (data == nullptr || length < 1) return 0;
  bool writable, exception;
  int ready = wait_for(socket.fd, false, timeout_ms, &writable, &exception);
  if (ready < 0) {
    // Every wait failure closes the socket here, transient or not.
    write_error = -1;
    fail_closed();
    return -1;
  }
  if (ready == 0) return 0;
  if (exception) {
    write_error = VELK_NET_RESET;
    fail_closed();
    return -1;
  }
  if (writable) return nonblocking_write(data, length);
  return 0;
}

// ---------------------------------------------------------------------------
// Host names.

// Reads a decimal number of at most 255 at text; the characters read go to *end.
static int read_octet(const char* text, const char** end, int* digits) {
  int value = 0;
  const char* p = text;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    // Stops once the value passes 255: "300" reads 3, then 30, then 300, and fails at the third
    // digit.
    if (value > 255) return -1;
    ++p;
  }
  // A field with no digits, such as the empty one in "1..2.3", is refused.
  if (p == text) return -1;
  *digits += static_cast<int>(p - text);
  *end = p;
  return value;
}

// The four numbers of a dotted decimal IPv4 text, or 0.
static int parse_dotted_ipv4(const char* text, unsigned char octets[4]) {
  if (text == nullptr) return 0;
  int first;
  // The text must also pass parse_int_arg with a first value from 0 to 255.
  if (!parse_int_arg(text, &first) || first < 0 || first > 255) return 0;
  int digits = 0;
  const char* p = text;
  // Reads four numbers, with a single dot between each pair.
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*p != '.') return 0;
      ++p;
    }
    int value = read_octet(p, &p, &digits);
    if (value < 0) return 0;
    octets[i] = static_cast<unsigned char>(value);
  }
  if (*p != '\0') return 0;
  return digits >= 4 && digits <= 12;
}

int velk_is_dotted_ipv4(const char* text) {
  unsigned char octets[4];
  return parse_dotted_ipv4(text, octets);
}

// Fills only sin_addr and sin_family, leaving the port and the rest of *address as they were;
// returns 1 on success or 0.
int velk_resolve_host(const char* host, struct sockaddr_in* address) {
  unsigned char octets[4];
  if (parse_dotted_ipv4(host, octets)) {
    // Built from the decimal numbers themselves: a leading zero does not make octal.
    memcpy(&address->sin_addr.s_addr, octets, 4);
    address->sin_family = AF_INET;
    return 1;
  }
  if (host == nullptr) return 0;
  velk_network_startup();
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  // Asks for IPv4 addresses only, matching the AF_INET sockets of this file.
  hints.ai_family = AF_INET;
  struct addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  // Only the first address found is used; the list is freed once that address is copied.
  const struct sockaddr_in* first = reinterpret_cast<const struct sockaddr_in*>(found->ai_addr);
  address->sin_addr = first->sin_addr;
  address->sin_family = AF_INET;
  freeaddrinfo(found);
  return 1;
}
