// One client TCP connection over IPv4 that can carry TLS, with non-blocking steps and
// blocking ones that wait with select(2) up to a time-out in milliseconds (below 0
// waits without limit, 0 polls).
#ifndef VELK_TCP_SOCKET_H
#define VELK_TCP_SOCKET_H

#include <openssl/ssl.h>

#include "velk_socket.h"

enum velk_tcp_socket_state {
  VELK_TCP_UNCONNECTED = 1,
  VELK_TCP_CONNECTING = 2,
  VELK_TCP_HANDSHAKE = 4,
  VELK_TCP_CONNECTED = 8,
};

class velk_tcp_socket {
public:
  SSL* ssl;                    // made per TLS connect; freed at the next one, by disable_ssl or the destructor
  int tls_enabled;             // 1: the next connect runs TLS over the TCP connection
  velk_network_socket socket;  // descriptor and peer address
  int state;                   // exactly one of velk_tcp_socket_state
  int read_error;              // code of the last failed read; 0 after an orderly close by the peer
  int write_error;             // code of the last failed write or connect step
  char* tls_host_name;         // name the TLS peer's certificate must carry (and SNI), or NULL

  velk_tcp_socket();
  ~velk_tcp_socket();
  velk_tcp_socket(const velk_tcp_socket&) = delete;
  velk_tcp_socket& operator=(const velk_tcp_socket&) = delete;

  int enable_ssl();
  int disable_ssl();
  // Host name for the TLS peer check and the server name indication. Without one the
  // peer's certificate must carry the connected IPv4 address.
  void set_tls_host_name(const char* name);

  int start_nonblocking_connect(const struct sockaddr_in* address, int port);
  // The TLS handshake, too, ends within timeout_ms (then -1, write_error -41, closed).
  int blocking_connect(const struct sockaddr_in* address, int port, int timeout_ms);
  int continue_connect();
  int get_state();

  int nonblocking_read(void* buffer, int size);
  int blocking_read(void* buffer, int size, int timeout_ms);
  int nonblocking_write(const void* data, int length);
  int blocking_write(const void* data, int length, int timeout_ms);
  void close();

  // Bytes read from the connection since its connect, TLS framing and handshake included;
  // a TLS read that returns nothing yet may still have received part of a record.
  long long received_bytes() const;

  int ssl_try_connect(int blocking);
  int ssl_retry_connect();
  void log_ssl_error(int code);

private:
  long long plain_received;  // bytes read on a connection without TLS

  int connect_completed(int blocking);
  int set_peer_check();
  void fail_closed();
};

// 1 when text is an IPv4 address in dotted decimal form.
int velk_is_dotted_ipv4(const char* text);
// Fills the family and IPv4 address of address; 1, or 0 when the host does not resolve.
int velk_resolve_host(const char* host, struct sockaddr_in* address);

#endif
