// The lowest layer of the network code: one POSIX socket descriptor and the library's
// own error codes, which are all that the layers above ever see of errno.
#ifndef VELK_SOCKET_H
#define VELK_SOCKET_H

#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

// Negative result codes of the network layer; -1 stands for an errno without a code.
typedef int velk_network_error;

enum velk_network_error_codes {
  VELK_NET_UNKNOWN = -1,
  VELK_NET_NO_ERROR = -2,
  VELK_NET_UNINITIALIZED = -10,
  VELK_NET_BAD_ARGUMENT = -11,
  VELK_NET_FAULT = -12,
  VELK_NET_NO_DESCRIPTORS = -13,
  VELK_NET_NO_BUFFERS = -14,
  VELK_NET_TOO_BIG = -15,
  VELK_NET_ADDRESS_IN_USE = -16,
  VELK_NET_BROKEN_PIPE = -20,
  VELK_NET_RESET = -21,
  VELK_NET_HOST_DOWN = -22,
  VELK_NET_HOST_UNREACHABLE = -23,
  VELK_NET_NETWORK_DOWN = -24,
  VELK_NET_NETWORK_UNREACHABLE = -25,
  VELK_NET_NETWORK_RESET = -26,
  VELK_NET_WOULD_BLOCK = -30,
  VELK_NET_IN_PROGRESS = -31,
  VELK_NET_INTERRUPTED = -32,
  VELK_NET_REFUSED = -40,
  VELK_NET_TIMEOUT = -41,
  VELK_NET_ALREADY_DONE = -42,
  VELK_NET_IS_CONNECTED = -43,
  VELK_NET_NOT_CONNECTED = -44,
};

// Number of descriptors this layer has opened and not yet closed.
extern int velk_open_socket_count;

// Start-up hook of the network layer; nothing to do on this platform.
void velk_network_startup();
// Fixed text of a code; "unknown error" outside -44..-2 and in the gaps.
const char* velk_network_error_string(int code);
// The code of the current errno.
velk_network_error velk_network_last_error();
// 1 for the codes that mean "nothing happened yet": -2, -30, -31, -32.
int velk_network_error_is_transient(int code);
// select(2): the number of ready descriptors, or a code.
int velk_network_select(int count, fd_set* read_set, fd_set* write_set, fd_set* except_set,
                        struct timeval* timeout);
// Milliseconds of a monotonic clock (never set back), for the time limits of the layers above.
long long velk_network_clock_ms();

class velk_network_socket {
public:
  int fd;                   // -1 while closed
  struct sockaddr_in addr;  // peer of the last connect (written by the TCP socket)

  velk_network_socket() : fd(-1) {}
  ~velk_network_socket() {}
  velk_network_socket(const velk_network_socket&) = delete;
  velk_network_socket& operator=(const velk_network_socket&) = delete;

  int create(int family, int type, int protocol);           // 1 or 0
  int connect(const struct sockaddr* address, int length);  // 0 or a code
  int read(void* buffer, int size);                          // byte count or a code
  int write(const void* data, int length);                   // byte count or a code
  void close();
  int set_blocking();
  int set_nonblocking();

  // Server side.
  int bind(const struct sockaddr* address, int length);  // 1 or 0
  int listen();                                           // backlog 3; 1 or 0
  int accept(velk_network_socket* other, struct sockaddr* peer, socklen_t* length);  // 1 or a code
  void shutdown();
  int set_nodelay();
  int set_reuse_address();
};

#endif
